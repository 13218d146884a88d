// The supervisor's local files: the exclusive marker keeps a second
// supervisor out while a process holds it, and the station's routine lock
// table is created when missing and counts its re-run interval in seconds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "common/console_fixture.h"
#include "common/scratch_folder.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/workarea.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Each test gets a scratch folder, a test clock that starts at 2026-12-12 10:00:00, and a list of
// every run-time error raised while it runs.
class SupextLocal : public rvz::testing::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        startClockAt(2026, 12, 12, 10, 0, 0);
        // The handler records each error as "operation: description" and lets the default action
        // go on; TearDown puts the handler it replaced back.
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.operation + ": " + e.description);
            return rt::ErrorAction::Default;
        });
        // Appending an empty part gives the folder a trailing separator, so the station tables
        // such as korrot05.sys are created directly inside it.
        rt::setName("VCONFIG", (dir_ / "").string());
        rt::setName("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO", (dir_ / "cfgsupl.sys").string());
        rt::setName("V_KORVO_INI_NOME_DO_PC", "PC-TESTE");
        rt::setName("V_KORVO_INI_CODIGO_DO_PC", "");
        rt::setName("V_ARQUIVO_EXECUTAVEL", "korvo002");
        // This activation stamp matches the fixture's clock start, and the marker row and the
        // first lock's start both show this value.
        rt::setName("V__BACKGROUND_EXTERNO__ATIVACAO", "2026121210:00:00");
    }
    void TearDown() override {
        // Work areas are closed before the handler and clock are restored, so any error raised
        // while closing still goes to this test's list.
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        rt::setClock(nullptr);
        ConsoleTest::TearDown();
    }
    testing::ScratchFolder dir_{"supext_local"};
    rt::ErrorHandler previous_;
    std::vector<std::string> errors_;
};

TEST_F(SupextLocal, MarkerHeldByAnotherProcessRefusesASecondSupervisorUntilItEnds) {
    // Two pipes are used: through "ready" the child reports whether it created the marker, and it
    // holds the marker until the parent writes to "go".
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        char c = SUPEXT_MARCADOR_CRIAR() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        // _exit skips the parent's static clean-up in the forked child.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    EXPECT_TRUE(SUPEXT_MARCADOR_EM_USO());
    EXPECT_TRUE(SUPEXT_ESTA_ATIVADO());
    EXPECT_FALSE(SUPEXT_MARCADOR_CRIAR());
    std::string check;
    EXPECT_FALSE(SUPEXT_PODE_ATIVAR("S", check));
    EXPECT_TRUE(fs::exists(dir_ / "cfgsupl.sys")) << "a refused start must not erase the live marker";

    (void)!write(go[1], &c, 1);
    int status = 0;
    // Once waitpid has collected the child, no live process holds the marker, so it counts as
    // stale and the next create succeeds over it.
    waitpid(pid, &status, 0);
    EXPECT_FALSE(SUPEXT_MARCADOR_EM_USO()) << "a marker left by a dead supervisor is stale";
    ASSERT_TRUE(SUPEXT_MARCADOR_CRIAR());
    // The row names the activation and the PC key.
    rt::AreaSelect sel("supervisor");
    EXPECT_EQ(supext::texto("INICIO"), "2026121210:00:00");
    EXPECT_EQ(supext::texto("CODIGDOPC"), supext::chaveDoPc());
    EXPECT_EQ(supext::chaveDoPc().size(), 81u);
    SUPEXT_MARCADOR_APAGAR();
    EXPECT_FALSE(fs::exists(dir_ / "cfgsupl.sys"));
}

TEST_F(SupextLocal, StationLockTableIsCreatedWhenMissingAndMeasuresTheRerunInSeconds) {
    ASSERT_FALSE(fs::exists(dir_ / "korrot05.sys"));
    // The re-run interval is 30 seconds; the lock taken at 10:00:00 and released right away leaves
    // a finished row with that time.
    TravaUso first = SUPEXT_USO_SIMULTANEO__TRAVAR("1001", 30, "N", "E");
    ASSERT_TRUE(first.permitido);
    ASSERT_TRUE(first.travou);
    EXPECT_TRUE(fs::exists(dir_ / "korrot05.sys"));
    EXPECT_EQ(first.alias, "K005");
    EXPECT_EQ(first.inicio, "2026121210:00:00");
    SUPEXT_USO_SIMULTANEO__DESTRAVAR(first, "1001");
    {
        bool opened = false;
        ASSERT_TRUE(SUPEXT_ABRIR_TRAVA_DA_ESTACAO(opened));
        rt::dbGoTo(first.recno);
        EXPECT_EQ(supext::texto("SITUACAO"), "F");
        EXPECT_EQ(supext::texto("ROTINA"), "1001");
        EXPECT_EQ(rt::lastRec(), 1);
    }

    struct Case {
        std::int64_t afterMs;
        bool allowed;
    } cases[] = {{29000, false}, {1000, true}};
    for (const auto& c : cases) {
        clock_->advanceMs(c.afterMs);
        TravaUso again = SUPEXT_USO_SIMULTANEO__TRAVAR("1001", 30, "N", "E");
        EXPECT_EQ(again.permitido, c.allowed) << rt::timeText();
        // The lock is released only when it was taken, so the next case again finds a finished
        // row.
        if (again.travou) SUPEXT_USO_SIMULTANEO__DESTRAVAR(again, "1001");
    }
    // No lock at all for re-run 0 or simultaneous use.
    EXPECT_FALSE(SUPEXT_USO_SIMULTANEO__TRAVAR("1001", 0, "N", "E").travou);
    EXPECT_FALSE(SUPEXT_USO_SIMULTANEO__TRAVAR("1001", 30, "S", "E").travou);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(SupextLocal, HelpRequestsHaveNoPartners) {
    BACKGROUND__AJUDA__PEDIR();
    EXPECT_TRUE(BACKGROUND__AJUDA__TABELA());
    EXPECT_TRUE(BACKGROUND__AJUDA__CHECAR());
    EXPECT_FALSE(BACKGROUND__AJUDA__PODE_EXECUTAR_A_ACAO());
}

}  // namespace
}  // namespace rvz
