// Two processes on one table: record locks, file locks, exclusive use and
// simultaneous appends arbitrate correctly.  The second process is a fork
// that opens the table itself and reports through its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "dbf_fixture.h"
#include "runtime/workarea.h"

namespace {

using namespace rvz::testing;

// A forked helper: runs `body` (its answer is the exit status) after the
// parent says go, so the parent can set the scene first.
class Other {
public:
    explicit Other(std::function<int()> body) {
        if (::pipe(go_) != 0 || ::pipe(done_) != 0) ADD_FAILURE() << "pipe";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go_[1]);
            ::close(done_[0]);
            char c;
            while (::read(go_[0], &c, 1) == 1) {
                int rc = 0;
                // The child never touches the parent's areas (they share its
                // open files); it opens its own and leaves without closing.
                auto err = rt::protect([&] { rc = body(); });
                if (err) rc = 100;
                char r = static_cast<char>(rc);
                if (::write(done_[1], &r, 1) != 1) ::_exit(101);
            }
            ::_exit(0);
        }
        ::close(go_[0]);
        ::close(done_[1]);
    }
    // Runs the body once more in the child and answers its result.
    int run() {
        char c = 'g', r = 0;
        if (::write(go_[1], &c, 1) != 1 || ::read(done_[0], &r, 1) != 1) return -1;
        return r;
    }
    ~Other() {
        ::close(go_[1]);
        ::close(done_[0]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    int go_[2]{};
    int done_[2]{};
    pid_t pid_ = -1;
};

std::string makeTable(const ScratchDir& dir, int records) {
    const std::string file = dir.file("shared.dbf");
    rt::OpenInfo info;
    info.name = file;
    EXPECT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"WHO", 'C', 1, 0}, rt::FieldInfo{"SEQ", 'N', 5, 0}}, true));
    for (int i = 0; i < records; ++i) rt::dbAppend();
    rt::workAreas().closeAll();
    return file;
}

// In the child: opens the table in its own area (first free) and reports.
int childOpen(const std::string& file, bool shared) {
    rt::OpenInfo info;
    info.name = file;
    info.alias = "OTHER" + std::to_string(::getpid());
    info.shared = shared;
    info.area = rt::workAreas().freeArea();
    bool ok = false;
    auto err = rt::protect([&] { ok = rt::workAreas().use(info); });
    if (ok) return 1;
    if (err && ::getenv("RVZ_TRACE_LOCK_TEST")) std::fprintf(stderr, "child open: %s\n", err->description.c_str());
    return err && err->genCode == rt::gencode::Open && err->canDefault ? 2 : 3;
}

TEST(DbfLocks, RecordLockIsHeldAgainstAnotherProcessUntilReleased) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = makeTable(dir, 3);
    ASSERT_TRUE(useTable(file, "MINE", true));
    rt::dbGoTo(2);
    ASSERT_TRUE(rt::dbRLock());

    // Child answers: bit 0 record 2 locked, bit 1 record 3 locked.
    Other other([file] {
        static rt::WorkArea* mine = nullptr;
        if (!mine) {
            if (childOpen(file, true) != 1) return 99;
            mine = rt::currentArea();
        }
        int r = 0;
        if (mine->lock(rt::LockMethod::Multiple, 2)) r |= 1;
        if (mine->lock(rt::LockMethod::Multiple, 3)) r |= 2;
        mine->unlock(0);
        return r;
    });
    EXPECT_EQ(other.run(), 2);  // record 2 refused, record 3 free
    // A second open in this same process is another user of the table too.
    {
        rt::OpenInfo again;
        again.name = file;
        again.alias = "AGAIN";
        again.shared = true;
        again.area = 2;
        ASSERT_TRUE(rt::workAreas().use(again));
        EXPECT_FALSE(rt::workAreas().area(2)->lock(rt::LockMethod::Multiple, 2));
        rt::workAreas().close(2);
        rt::workAreas().select(1);
    }
    EXPECT_EQ(rt::currentArea()->lockList(), std::vector<std::int64_t>{2});
    rt::dbUnlock();
    EXPECT_EQ(other.run(), 3);  // both free now

    ASSERT_TRUE(rt::dbFLock());
    EXPECT_EQ(other.run(), 0);  // a file lock keeps every record
    rt::dbUnlock();
    EXPECT_EQ(other.run(), 3);
}

TEST(DbfLocks, ExclusiveUseCannotBeBrokenByAnotherProcess) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = makeTable(dir, 1);
    struct Case {
        bool parentShared;
        bool childShared;
        int expected;  // 1 opened, 2 refused as a sharing conflict
    };
    const std::vector<Case> cases = {
        {false, true, 2},
        {false, false, 2},
        {true, false, 2},
        {true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.parentShared) + "/" + std::to_string(c.childShared));
        ASSERT_TRUE(useTable(file, "MINE", c.parentShared));
        Other other([&] { return childOpen(file, c.childShared); });
        EXPECT_EQ(other.run(), c.expected);
        rt::workAreas().closeAll();
    }
    // Closed: the other process may now take it exclusively.
    Other other([&] { return childOpen(file, false); });
    EXPECT_EQ(other.run(), 1);
}

TEST(DbfLocks, SimultaneousAppendsNeitherCollideNorLoseRecords) {
    AreasClosed closer;
    ScratchDir dir;
    const std::string file = makeTable(dir, 0);
    constexpr int kEach = 150;
    auto appendMany = [file](const char* who) {
        return [file, who] {
            if (childOpen(file, true) != 1) return 99;
            for (int i = 1; i <= kEach; ++i) {
                if (!rt::dbAppend()) return 98;
                rt::fieldPut(1, rt::Value(who));
                rt::fieldPut(2, rt::Value(i));
                rt::dbUnlock();
            }
            return 0;
        };
    };
    {
        Other a(appendMany("A"));
        Other b(appendMany("B"));
        // Start both, then collect both.
        std::thread ta([&] { EXPECT_EQ(a.run(), 0); });
        std::thread tb([&] { EXPECT_EQ(b.run(), 0); });
        ta.join();
        tb.join();
    }
    ASSERT_TRUE(useTable(file));
    ASSERT_EQ(rt::lastRec(), 2 * kEach);
    int lastA = 0, lastB = 0;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
        const std::string who = rt::fieldGet(1).str();
        const int seq = static_cast<int>(rt::fieldGet(2).toInt());
        int& last = who == "A" ? lastA : lastB;
        ASSERT_TRUE(who == "A" || who == "B") << "record " << rt::recNo();
        EXPECT_EQ(seq, last + 1) << "record " << rt::recNo();  // each writer's records in order, none lost
        last = seq;
    }
    EXPECT_EQ(lastA, kEach);
    EXPECT_EQ(lastB, kEach);
}

}  // namespace
