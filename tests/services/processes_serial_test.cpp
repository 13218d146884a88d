// Process list, liveness, ending processes and the running-program lock,
// against real child processes of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/scratch_folder.h"
#include "runtime/registry.h"
#include "services/processes.h"

namespace rvz {
namespace {

// A forked child that sleeps until it is signalled; reaped by the test.
struct Child {
    pid_t pid = -1;
    // The child replaces itself with "sleep 30". If exec fails it leaves with 127 and never
    // returns into the test code.
    Child() {
        pid = ::fork();
        if (pid == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Let exec replace the forked image so the list shows "SLEEP".
        for (int i = 0; i < 100; ++i) {
            std::string exe;
            // Polls up to 100 times 10 ms. Until exec has happened, the list would still show the
            // test program's name for this pid.
            if (PROCESSOS__ID__PID_ESTA_ATIVO(rt::Value::integer(pid), nullptr, &exe) && exe == "SLEEP") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Exit status as wait reports it; waits at most ~3 s.
    int reap(bool* signalled = nullptr) {
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Clearing the pid stops the destructor from signalling a pid that has already
                // been reaped and may be reused.
                pid = -1;
                if (signalled) *signalled = WIFSIGNALED(status);
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // A child that was not reaped is killed and waited for, so no sleeping process or zombie
    // outlives the test.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The user in the process list is compared in upper case. When there is no passwd entry, the
// numeric uid is used instead.
std::string myUser() {
    const passwd* pw = ::getpwuid(::getuid());
    std::string s = pw ? pw->pw_name : std::to_string(::getuid());
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The name is the last path part of the first word, with its extension kept. For a bracketed
// kernel thread the brackets go and the part after the last slash is kept.
TEST(ProgramName, CommandForms) {
    const struct {
        const char* command;
        const char* name;
    } cases[] = {
        {"/usr/local/bin/korvo001 -x --y=1", "korvo001"},
        {"  ./korvo005.exe BKP  ", "korvo005.exe"},
        {"[kworker/0:1-events]", "0:1-events"},
        {"[kthreadd]", "kthreadd"},
        {"sleep 30", "sleep"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(programNameFromCommand(c.command), c.name) << c.command;
}

TEST(ProcessList, FindsForkedChildWithParentAndUser) {
    Child child;
    // With "T" every process is listed. Each row is name, pid, parent pid, user and an empty fifth
    // column, with names in upper case.
    rt::Value all = PROCESSOS__ID__PROCESSOS_ATIVOS("T");
    ASSERT_TRUE(all.isArray());
    bool found = false;
    for (const auto& row : *all.arr()) {
        ASSERT_EQ(row.size(), 5u);
        if (row.at(1).toInt() != child.pid) continue;
        found = true;
        EXPECT_EQ(row.at(0).str(), "SLEEP");
        EXPECT_EQ(row.at(2).toInt(), ::getpid());
        EXPECT_EQ(row.at(3).str(), myUser());
        EXPECT_EQ(row.at(4).str(), "");
    }
    EXPECT_TRUE(found);

    // Filters: exact name (length 0) and prefix (length above 0), counted.
    rt::Value c1, c2;
    // " sleep " with length 0 matches exactly after trimming and case folding. "SLEEPX" with
    // length 5 matches on its first five characters, "SLEEP". Each filter's match count is written
    // to its own Value.
    rt::Value some = PROCESSOS__ID__PROCESSOS_ATIVOS("N", " sleep ", 0, &c1, "SLEEPX", 5, &c2);
    EXPECT_GE(c1.toInt(), 1);
    EXPECT_GE(c2.toInt(), 1);
    for (const auto& row : *some.arr()) EXPECT_EQ(row.at(0).str().substr(0, 5), "SLEEP");
    EXPECT_GE(some.size(), 1u);

    // Native list with a name filter, and its argument error.
    rt::Value arr = rt::Value::array();
    // Returns 0 and fills the array when the argument is an array, and 1 when it is not.
    EXPECT_EQ(C_PROCESSO_LISTA_ATIVOS(arr, "sleep"), 0);
    EXPECT_GE(arr.size(), 1u);
    rt::Value notArray = "x";
    EXPECT_EQ(C_PROCESSO_LISTA_ATIVOS(notArray), 1);
}

TEST(ProcessList, NoFilterGivesEmptyList) {
    std::string shown;
    rt::registerRoutine("ALERTA", [&](std::span<rt::Value> a) {
        shown = a.empty() ? "" : a[0].str();
        return rt::Value(0);
    });
    rt::Value c1 = 7, c2 = 7;
    // With "N" and neither filter given, an alert is shown, the list is empty and the first
    // counter is reset from 7 to 0.
    rt::Value r = PROCESSOS__ID__PROCESSOS_ATIVOS("N", "", 0, &c1, rt::Value(), 0, &c2);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(c1.toInt(), 0);
    EXPECT_EQ(shown, "Nao Foi Selecionado Todos e nem o Campo 01 e o Campo 02");
}

TEST(ProcessList, CurrentProcessAndParent) {
    EXPECT_EQ(PROCESSOS__ID__OBTER_O_ATUAL(), ::getpid());
    EXPECT_EQ(PROCESSOS__ID__OBTER_PROCESSO_PAI(), ::getppid());
    rt::Value list;
    std::string exe;
    // The pid as text and as number finds the same row; the list searched comes back.
    EXPECT_TRUE(PROCESSOS__ID__PID_ESTA_ATIVO(std::to_string(::getpid()), &list, &exe));
    EXPECT_EQ(exe, "SERVICES_PROCESSES_SERIAL_TEST");
    EXPECT_GT(list.size(), 1u);
    exe = "x";
    // For a pid that is surely not running, the name is cleared to empty rather than left as it
    // was.
    EXPECT_FALSE(PROCESSOS__ID__PID_ESTA_ATIVO(rt::Value::integer(0x7ffffff0), &list, &exe));
    EXPECT_EQ(exe, "");
}

TEST(ProcessKill, EndsChildWhichIsReaped) {
    Child child;
    // The child must end by a signal and still be reapable, which proves it was the one signalled.
    EXPECT_TRUE(PROCESSOS__ID__MATAR_PROCESSO(rt::Value::integer(child.pid)));
    bool signalled = false;
    EXPECT_NE(child.reap(&signalled), -1);
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(PROCESSOS__ID__PID_ESTA_ATIVO(rt::Value::integer(child.pid)));
}

TEST(ProcessKill, RefusesDangerousPids) {
    // 0 and -1 would signal the process group or every process; our own pid
    // would end the program.
    for (rt::Value v : {rt::Value(0), rt::Value(-1), rt::Value("-1"), rt::Value("abc"), rt::Value()})
        EXPECT_FALSE(PROCESSOS__ID__MATAR_PROCESSO(v));
    // The test's own pid is refused as well.
    EXPECT_FALSE(PROCESSOS__ID__MATAR_PROCESSO(rt::Value::integer(::getpid())));
}

TEST(ProcessKill, TimeControl) {
    Child child;
    std::string reason;
    // A live child fails the check, while the control call with 0.2 and 0.1 ends it and reports
    // "T".
    EXPECT_FALSE(PROCESSOS__ID__PID_CONFERE_POR_TEMPO(rt::Value::integer(child.pid), 1, 5, &reason));
    EXPECT_TRUE(PROCESSOS__ID__PID_CONTROLE_POR_TEMPO(rt::Value::integer(child.pid), 0.2, &reason, 0.1));
    EXPECT_EQ(reason, "T");
    child.reap();
    // A zombie or vanished pid counts as finished.
    EXPECT_TRUE(PROCESSOS__ID__PID_CONFERE_POR_TEMPO(rt::Value::integer(0x7ffffff0), 9, 5, &reason));
    EXPECT_EQ(reason, "F");
}

TEST(ProcessKill, EndsByNameButNeverItself) {
    Child child;
    // Naming the test program itself ends nothing, even though it is running. Both calls return 0.
    EXPECT_EQ(PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS("E", "services_processes_serial_test"), 0);
    rt::Value names = rt::arr({"no-such-program-xyz"});
    EXPECT_EQ(PROCESSOS__ID__SE_RODANDO_FINALIZA_EXECUTAVEIS("A", names), 0);
}

TEST(RunningLock, FirstFalseThenTrueAndHeldAgainstOtherProcesses) {
    const rvz::testing::ScratchFolder locks("rvz-locks");
    ::setenv("RVZ_LOCK_DIR", locks.path().c_str(), 1);
    const std::string name = "rvz_test_" + std::to_string(::getpid());
    // The first call takes the lock and answers false. Every later call, in this or another
    // process, answers true.
    EXPECT_FALSE(ISEXERUNNING(name));
    EXPECT_TRUE(ISEXERUNNING(name));
    // Another process sees the lock as taken.
    const pid_t pid = ::fork();
    // The forked child exits 0 only if it also sees the lock as taken.
    if (pid == 0) ::_exit(ISEXERUNNING(name) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Names cannot climb out of the lock folder.
    EXPECT_FALSE(ISEXERUNNING("../../etc/x" + std::to_string(::getpid())));
    ::unsetenv("RVZ_LOCK_DIR");
}

TEST(ProcessRoutines, ByNameHandBackArguments) {
    // Called by name, the routine writes the program name back into the third argument slot.
    registerProcessRoutines();
    std::vector<rt::Value> args{rt::Value::integer(::getpid()), rt::Value(), rt::Value()};
    EXPECT_TRUE(rt::callRoutine("PROCESSOS__ID__PID_ESTA_ATIVO", args).logical());
    EXPECT_EQ(args[2].str(), "SERVICES_PROCESSES_SERIAL_TEST");
    EXPECT_EQ(rt::callRoutine("PID_ATUAL_LINUX").toInt(), ::getpid());
}

}  // namespace
}  // namespace rvz
