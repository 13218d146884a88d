// Record-lock waiting over DBF tables: the same file opened twice stands for
// two sessions (its locks conflict between two opens, even in one process).
// A virtual clock makes the second-long waits instant, and the screen is
// read at each wait, the moment the operator would see it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../runtime/dbf_fixture.h"
#include "common/console_fixture.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {
namespace {

using rvz::testing::ScreenAtKeyWait;

// Key waits that run out at once (moving the clock) and call `onWait` with
// the number of the wait first: a test frees the record from there.
class WaitHook final : public rt::KeySource {
public:
    explicit WaitHook(std::function<void(int)> onWait) : onWait_(std::move(onWait)) {}
    std::optional<int> next(std::int64_t timeoutMs) override {
        onWait_(++waits_);
        if (timeoutMs > 0) rt::clock().sleepMs(timeoutMs);
        return std::nullopt;
    }
    int waits() const { return waits_; }

private:
    std::function<void(int)> onWait_;
    int waits_ = 0;
};

class RecordLockTest : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.operation);
            return rt::ErrorAction::Default;
        });
        rt::declareGlobal("VRELAT", dir_.file("relat"));
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        ConsoleTest::TearDown();
    }

    // A table of `fieldCount` character fields F1.. with two records, open
    // as "MINE" (current, on record 1) and as "OTHER" holding record 1.
    void twoSessions(int fieldCount) {
        std::vector<rt::FieldInfo> fields;
        for (int i = 1; i <= fieldCount; ++i) fields.push_back({"F" + std::to_string(i), 'C', 10, 0});
        rt::OpenInfo info;
        info.name = dir_.file("t.dbf");
        info.alias = "MINE";
        info.shared = true;
        ASSERT_TRUE(rt::workAreas().create(info, fields, true));
        for (int r = 1; r <= 2; ++r) {
            ASSERT_TRUE(rt::dbAppend());
            for (int i = 1; i <= fieldCount; ++i) rt::fieldPut(i, "r" + std::to_string(r) + "v" + std::to_string(i));
        }
        rt::dbCommit();
        rt::dbUnlock();
        info.alias = "OTHER";
        info.area = rt::workAreas().freeArea();
        ASSERT_TRUE(rt::workAreas().use(info));
        ASSERT_TRUE(rt::workAreas().area()->lock(rt::LockMethod::Exclusive, 1));
        rt::workAreas().select("MINE");
        rt::dbGoTo(1);
    }
    void freeOther() { rt::workAreas().byAlias("OTHER")->unlock(); }
    std::vector<std::int64_t> mineLocks() { return rt::workAreas().byAlias("MINE")->lockList(); }

    rvz::testing::ScratchDir dir_;
    std::vector<std::string> errors_;
    rt::ErrorHandler previous_;
};

TEST_F(RecordLockTest, FreeRecordIsLockedAtOnceWithoutScreenOrWait) {
    twoSessions(3);
    rt::dbGoTo(2);
    const std::string before = screen().dumpUtf8();
    EXPECT_FALSE(G_EM_USO());
    EXPECT_EQ(mineLocks(), std::vector<std::int64_t>{2});
    EXPECT_EQ(screen().dumpUtf8(), before);
    EXPECT_EQ(elapsedMs(), 0);
    EXPECT_TRUE(errors_.empty());

    G_DESTRAVA();
    EXPECT_TRUE(mineLocks().empty());
}

TEST_F(RecordLockTest, RecordFreedDuringTheThirdTryIsTakenWithoutTheBox) {
    twoSessions(3);
    ScreenAtKeyWait waits;
    auto hook = std::make_shared<WaitHook>([this](int wait) {
        if (wait == 2) freeOther();
    });
    rt::setKeySource(hook);
    EXPECT_FALSE(G_EM_USO());
    EXPECT_EQ(mineLocks(), std::vector<std::int64_t>{1});
    EXPECT_EQ(hook->waits(), 2);
    EXPECT_FALSE(waits.showed("Registro Travado"));
    EXPECT_TRUE(errors_.empty());
}

// The box from the sixth try with the first six field values (fewer when the
// table has fewer), the counter up to 35, the error after try 32 and after
// each later try, the screen given back, and "not locked" answered.
TEST_F(RecordLockTest, RecordThatStaysLockedShowsTheBoxRaisesTheNamedErrorAndIsNotTaken) {
    struct Case {
        int fields;
        int valuesShown;
    };
    for (const Case c : {Case{8, 6}, Case{3, 3}}) {
        SCOPED_TRACE(c.fields);
        rt::workAreas().closeAll();
        std::filesystem::remove(dir_.file("t.dbf"));
        errors_.clear();
        twoSessions(c.fields);
        const std::string before = screen().dumpUtf8();
        const std::int64_t start = elapsedMs();
        ScreenAtKeyWait waits;

        EXPECT_TRUE(G_EM_USO()) << "a record it could not lock must not be reported as locked";
        EXPECT_TRUE(mineLocks().empty());

        const auto& d = waits.dumps();
        ASSERT_EQ(d.size(), 35u);  // one wait after each of the 35 waiting tries
        EXPECT_EQ(d[4].find("Registro Travado"), std::string::npos);
        const std::string& box = d[5];
        EXPECT_NE(box.find(">> Registro Travado Em Uso por outro Usuario - Arquivo.: MINE <<"), std::string::npos);
        EXPECT_NE(box.find("Tentativas para Destravar o Registro Acima do Arquivo.:  6"), std::string::npos);
        for (int i = 1; i <= c.fields; ++i) {
            const bool shown = box.find("r1v" + std::to_string(i)) != std::string::npos;
            EXPECT_EQ(shown, i <= c.valuesShown) << "field " << i;
        }
        EXPECT_NE(d[34].find("Acima do Arquivo.: 35"), std::string::npos);
        EXPECT_EQ(errors_, std::vector<std::string>(4, "w_erro_nao_conseguiu_travar_registro_no_arquivo_MINE"));
        EXPECT_EQ(screen().dumpUtf8(), before);
        EXPECT_EQ(elapsedMs() - start, 35 * 1000);
    }
}

TEST_F(RecordLockTest, UnattendedRunLogsTheWaitInsteadOfDrawing) {
    rt::declareGlobal("W_EXP_DBF", "S");
    twoSessions(2);
    ScreenAtKeyWait waits;
    EXPECT_TRUE(G_EM_USO());
    EXPECT_FALSE(waits.showed("Registro Travado"));
    EXPECT_EQ(errors_.size(), 4u);
    bool logged = false;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("relat"))) {
        std::ifstream in(e.path());
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        logged = logged || all.find("Registro Travado Em Uso por outro Usuario - Arquivo.: MINE") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// The endless wait of exclusive opens: a notice every 80 tries while an
// operator is there; an unattended run gives up with an error.
TEST_F(RecordLockTest, WaitingLoopNoticesEvery80TriesAndIsBoundedWhenUnattended) {
    {
        ScreenAtKeyWait waits;
        int tries = 0;
        EXPECT_TRUE(esperarAteConseguir([&] { return ++tries == 200; }, "Esperando destravar NV", "NV"));
        EXPECT_EQ(tries, 200);
        int notices = 0;
        for (const std::string& d : waits.dumps()) notices += d.find("Esperando destravar NV") != std::string::npos;
        EXPECT_EQ(notices, 2);
        EXPECT_TRUE(errors_.empty());
    }
    rt::declareGlobal("W_GERAR_BKP", "S");
    int tries = 0;
    EXPECT_FALSE(esperarAteConseguir([&] { return ++tries < 0; }, "Esperando destravar XX", "XX"));
    EXPECT_LT(tries, 400);
    EXPECT_EQ(errors_, std::vector<std::string>{"w_erro_esperando_destravar_XX"});
}

TEST_F(RecordLockTest, ClosingByAliasActsOnlyOnNvInSqlMode) {
    twoSessions(1);
    rt::workAreas().select("MINE");
    rt::dbGoTo(2);
    ASSERT_TRUE(rt::dbRLock());
    A1_CLOS_("MINE");
    A1_NOVO_CLOS_("MINE", true);
    EXPECT_NE(rt::workAreas().byAlias("MINE"), nullptr);
    EXPECT_EQ(mineLocks(), std::vector<std::int64_t>{2});

    rt::declareGlobal("VLINUXBD", false);  // the family's DBF build closes it
    A1_NOVO_CLOS_("MINE", true);
    EXPECT_EQ(rt::workAreas().byAlias("MINE"), nullptr);
}

}  // namespace
}  // namespace rvz
