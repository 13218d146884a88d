// Orders of DBF work areas: keys of each type sort and seek right, soft and
// last seeks, ordered moves over deleted records with SET DELETED, appends
// and key changes keep the index in step with the records, a second area
// on the same files sees the changes, and a damaged index is a run-time
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dbf_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/ntx_file.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"

namespace {

using namespace rvz::testing;
using rt::Value;

struct DeletedOff {
    bool saved = rt::settings().deleted;
    ~DeletedOff() { rt::settings().deleted = saved; }
};

// A table with one field of each key type.
std::string makeTable(const ScratchDir& dir, const std::string& name = "t") {
    const std::string path = dir.file(name + ".dbf");
    Value fields = rt::arr({rt::arr({"NAME", "C", 10, 0}), rt::arr({"AMOUNT", "N", 8, 2}), rt::arr({"DAY", "D", 8, 0}),
                            rt::arr({"FLAG", "L", 1, 0})});
    EXPECT_TRUE(rt::dbCreate(path, fields));
    return path;
}

void add(const std::string& name, double amount, rt::Date day, bool flag) {
    ASSERT_TRUE(rt::dbAppend());
    rt::fieldPutByName("NAME", Value(name));
    rt::fieldPutByName("AMOUNT", Value::number(amount, 8, 2));
    rt::fieldPutByName("DAY", Value(day));
    rt::fieldPutByName("FLAG", Value(flag));
}

bool createOrder(const std::string& bag, const std::string& key) {
    rt::OrderCreateInfo info;
    info.bag = bag;
    info.keyText = key;
    return rt::currentArea()->orderCreate(info);
}

std::vector<std::int64_t> walk() {
    std::vector<std::int64_t> out;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) out.push_back(rt::recNo());
    return out;
}

std::vector<std::int64_t> walkBack() {
    std::vector<std::int64_t> out;
    for (rt::dbGoBottom(); !rt::isBof(); rt::dbSkip(-1)) {
        out.push_back(rt::recNo());
        if (out.size() > 100000) break;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

rt::Date plus(rt::Date d, int days) { return rt::Date{d.julian + days}; }

class NtxArea : public ::testing::Test {
protected:
    void SetUp() override {
        path = makeTable(dir);
        ASSERT_TRUE(useTable(path, "T", true));
        const rt::Date d0 = rt::dateFromYMD(2024, 1, 1);
        add("pear", -5.5, plus(d0, 30), true);    // 1
        add("apple", 12.25, plus(d0, 2), false);  // 2
        add("fig", -120, rt::Date{}, true);       // 3
        add("apple", 0, plus(d0, 400), false);    // 4
        add("kiwi", 7, plus(d0, -1), false);      // 5
        rt::dbUnlock();
    }
    ScratchDir dir;
    AreasClosed closer;
    std::string path;
};

TEST_F(NtxArea, EachKeyTypeSortsAndSeeks) {
    const rt::Date d0 = rt::dateFromYMD(2024, 1, 1);
    struct Case {
        const char* key;
        std::vector<std::int64_t> order;
        Value seekFor;
        std::int64_t at;
    };
    const std::vector<Case> cases{
        {"NAME", {2, 4, 3, 5, 1}, Value("fig"), 3},
        {"UPPER(NAME)+STR(AMOUNT,8,2)", {4, 2, 3, 5, 1}, Value("APPLE"), 4},
        {"AMOUNT", {3, 1, 4, 5, 2}, Value::number(-5.5, 8, 2), 1},
        {"DAY", {3, 5, 2, 1, 4}, Value(plus(d0, 400)), 4},
        {"FLAG", {2, 4, 5, 1, 3}, Value(true), 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(createOrder(dir.file("k" + std::to_string(++n)), c.key)) << c.key;
        EXPECT_EQ(walk(), c.order) << c.key;
        EXPECT_EQ(walkBack(), c.order) << c.key;
        EXPECT_TRUE(rt::dbSeek(c.seekFor, false)) << c.key;
        EXPECT_EQ(rt::recNo(), c.at) << c.key;
    }
    // A seek key of the wrong type is a data type error.
    auto err = raised([] { rt::dbSeek(Value(5), false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::DataType);
}

TEST_F(NtxArea, SoftAndLastSeeks) {
    ASSERT_TRUE(createOrder(dir.file("byname"), "NAME"));
    struct Case {
        Value key;
        bool soft, last, found;
        std::int64_t recno;  // 0 = end of file
    };
    const std::vector<Case> cases{
        {Value("apple"), false, false, true, 2},  // first of two
        {Value("apple"), false, true, true, 4},   // last of two
        {Value("ap"), false, false, true, 2},     // partial key
        {Value("b"), false, false, false, 0},     // missing: end of file
        {Value("b"), true, false, false, 3},      // soft: the next key (fig)
        {Value("b"), true, true, false, 3},
        {Value("zzz"), true, false, false, 0},          // soft past the end
        {Value("pear      x"), false, false, true, 1},  // cut to the key size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::dbSeek(c.key, c.soft, c.last), c.found) << c.key.str();
        EXPECT_EQ(rt::isFound(), c.found);
        if (c.recno == 0) EXPECT_TRUE(rt::isEof()) << c.key.str();
        else EXPECT_EQ(rt::recNo(), c.recno) << c.key.str();
    }
}

TEST_F(NtxArea, OrderedMovesStepOverDeletedRecordsWhenAsked) {
    DeletedOff keep;
    ASSERT_TRUE(createOrder(dir.file("byname"), "NAME"));
    for (std::int64_t r : {2, 1}) {  // the first and the last in key order
        rt::dbGoTo(r);
        ASSERT_TRUE(rt::dbRLock());
        rt::dbDelete();
    }
    rt::dbUnlock();
    rt::settings().deleted = false;
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{2, 4, 3, 5, 1}));
    rt::settings().deleted = true;
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{4, 3, 5}));
    EXPECT_EQ(walkBack(), (std::vector<std::int64_t>{4, 3, 5}));
    // Back past the first visible record: on it, with BOF.
    rt::dbGoTop();
    rt::dbSkip(-1);
    EXPECT_TRUE(rt::isBof());
    EXPECT_EQ(rt::recNo(), 4);
    // A seek that lands on a deleted record moves on to the next visible one.
    EXPECT_TRUE(rt::dbSeek(Value("apple"), false));
    EXPECT_EQ(rt::recNo(), 4);
    EXPECT_FALSE(rt::dbSeek(Value("pear"), false));
    EXPECT_TRUE(rt::isEof());
    // Skipping from the end of file backward reaches the last visible one.
    rt::dbSkip(-1);
    EXPECT_EQ(rt::recNo(), 5);
    // Natural order again with focus 0.
    rt::ordSetFocus(Value(0));
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{3, 4, 5}));
}

TEST_F(NtxArea, OrderListFocusAndInfo) {
    ASSERT_TRUE(createOrder(dir.file("byname"), "NAME"));
    ASSERT_TRUE(createOrder(dir.file("byday.ntx"), "DAY"));
    rt::WorkArea* w = rt::currentArea();
    EXPECT_EQ(w->orderInfo(rt::dboi::OrderCount).toInt(), 2);
    EXPECT_EQ(rt::ordSetFocus(Value("byname")).str(), "BYDAY");
    EXPECT_EQ(rt::indexOrd(), 1);
    EXPECT_EQ(w->orderInfo(rt::dboi::Expression).str(), "NAME");
    EXPECT_EQ(w->orderInfo(rt::dboi::KeyCount).toInt(), 5);
    rt::dbSeek(Value("kiwi"));
    EXPECT_EQ(w->orderInfo(rt::dboi::Position).toInt(), 4);
    EXPECT_EQ(w->orderInfo(rt::dboi::Name, Value(2)).str(), "BYDAY");
    // Clearing the list leaves natural order; adding the files back gives
    // the same orders, the first one controlling.
    ASSERT_TRUE(w->orderListClear());
    EXPECT_EQ(rt::indexOrd(), 0);
    ASSERT_TRUE(w->orderListAdd(dir.file("byday")));
    ASSERT_TRUE(w->orderListAdd(dir.file("byname.ntx")));
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{3, 5, 2, 1, 4}));
    ASSERT_TRUE(w->orderDestroy(Value("BYDAY")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("byday.ntx")));
    EXPECT_EQ(w->orderInfo(rt::dboi::OrderCount).toInt(), 1);
}

TEST_F(NtxArea, ForConditionAndUniqueOrders) {
    rt::WorkArea* w = rt::currentArea();
    rt::OrderCondition cond;
    cond.forText = "AMOUNT >= 0";
    w->orderCondition(cond);
    ASSERT_TRUE(createOrder(dir.file("pos"), "NAME"));
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{2, 4, 5}));
    EXPECT_EQ(w->orderInfo(rt::dboi::Condition).str(), "AMOUNT >= 0");
    // A record that comes to meet the condition enters the index.
    rt::dbGoTo(1);
    ASSERT_TRUE(rt::dbRLock());
    rt::fieldPutByName("AMOUNT", Value(3));
    rt::dbCommit();
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{2, 4, 5, 1}));
    rt::OrderCreateInfo u;
    u.bag = dir.file("uniq");
    u.keyText = "NAME";
    u.unique = true;
    ASSERT_TRUE(w->orderCreate(u));
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{2, 3, 5, 1}));
}

TEST(NtxAreaMaintenance, AppendsAndKeyChangesKeepTheIndexInStep) {
    ScratchDir dir;
    AreasClosed closer;
    const std::string path = makeTable(dir);
    ASSERT_TRUE(useTable(path, "T", false));
    ASSERT_TRUE(createOrder(dir.file("byname"), "NAME"));
    ASSERT_TRUE(createOrder(dir.file("byamount"), "AMOUNT"));
    rt::ordSetFocus(Value(1));
    std::mt19937 rng(7);
    std::vector<std::string> names;
    std::vector<double> amounts;
    auto randomName = [&] { return "n" + std::to_string(rng() % 900); };
    for (int i = 0; i < 3000; ++i) {
        names.push_back(randomName());
        amounts.push_back(static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / 100);
        ASSERT_TRUE(rt::dbAppend());
        rt::fieldPutByName("NAME", Value(names.back()));
        rt::fieldPutByName("AMOUNT", Value::number(amounts.back(), 8, 2));
    }
    // Change the keys of a third of the records, some twice, reaching them
    // through the index while it moves under them.
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t r = 1 + static_cast<std::int64_t>(rng() % 3000);
        rt::dbGoTo(r);
        names[static_cast<std::size_t>(r - 1)] = randomName();
        rt::fieldPutByName("NAME", Value(names[static_cast<std::size_t>(r - 1)]));
        if (i % 3 == 0) rt::dbSkip(1);
    }
    rt::dbCommit();
    auto expectOrder = [&](auto keyOf) {
        std::vector<std::int64_t> want(3000);
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::int64_t>(i) + 1;
        std::stable_sort(want.begin(), want.end(), [&](std::int64_t a, std::int64_t b) {
            return keyOf(static_cast<std::size_t>(a - 1)) < keyOf(static_cast<std::size_t>(b - 1));
        });
        EXPECT_EQ(walk(), want);
        EXPECT_EQ(walkBack(), want);
    };
    expectOrder([&](std::size_t i) {
        std::string k = names[i];
        k.resize(10, ' ');
        return k;
    });
    rt::ordSetFocus(Value(2));
    expectOrder([&](std::size_t i) { return amounts[i]; });
    rt::workAreas().closeAll();
    for (const char* f : {"byname.ntx", "byamount.ntx"}) {
        rt::ntx::NtxFile file;
        rt::ntx::Fault fault;
        ASSERT_TRUE(file.open(dir.file(f), false, true, fault)) << fault.text;
        EXPECT_EQ(file.check(), "") << f;
    }
}

TEST(NtxAreaSharing, ASecondAreaOnTheSameFilesSeesTheChanges) {
    ScratchDir dir;
    AreasClosed closer;
    const std::string path = makeTable(dir);
    ASSERT_TRUE(useTable(path, "A", true));
    ASSERT_TRUE(createOrder(dir.file("byname"), "NAME"));
    ASSERT_TRUE(rt::dbUseArea(true, "", path, "B", true));
    ASSERT_TRUE(rt::currentArea()->orderListAdd(dir.file("byname")));
    EXPECT_FALSE(rt::dbSeek(Value("melon")));
    rt::workAreas().select("A");
    add("melon", 1, rt::Date{}, false);
    add("banana", 2, rt::Date{}, false);
    rt::dbUnlock();
    rt::workAreas().select("B");
    EXPECT_TRUE(rt::dbSeek(Value("melon")));
    EXPECT_EQ(rt::recNo(), 1);
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{2, 1}));
    // B renames banana; A finds it under its new key only.
    rt::dbGoTo(2);
    ASSERT_TRUE(rt::dbRLock());
    rt::fieldPutByName("NAME", Value("zucchini"));
    rt::dbUnlock();
    rt::workAreas().select("A");
    EXPECT_FALSE(rt::dbSeek(Value("banana")));
    EXPECT_TRUE(rt::dbSeek(Value("zucchini")));
    EXPECT_EQ(walk(), (std::vector<std::int64_t>{1, 2}));
}

TEST(NtxAreaDamage, ADamagedIndexRaisesCorruption) {
    ScratchDir dir;
    AreasClosed closer;
    const std::string path = makeTable(dir);
    ASSERT_TRUE(useTable(path, "T", false));
    for (int i = 0; i < 200; ++i) add("k" + std::to_string(i), i, rt::Date{}, false);
    ASSERT_TRUE(createOrder(dir.file("byname"), "NAME"));
    rt::workAreas().closeAll();
    const std::string good = readFile(dir.file("byname.ntx"));
    // A cut header fails the open; a page cut off fails the first move.
    for (std::size_t cut : {std::size_t{100}, good.size() - 1024}) {
        writeFile(dir.file("byname.ntx"), good.substr(0, cut));
        ASSERT_TRUE(useTable(path, "T", false));
        auto err = raised([&] {
            rt::currentArea()->orderListAdd(dir.file("byname"));
            rt::dbGoBottom();
        });
        ASSERT_TRUE(err) << cut;
        EXPECT_EQ(err->genCode, rt::gencode::Corruption) << cut;
        rt::workAreas().closeAll();
    }
}

}  // namespace
