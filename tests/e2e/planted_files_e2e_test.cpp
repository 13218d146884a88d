// The real program in a folder another user (nobody) can write, reading
// what that user left there: a station file he could change, or a link of
// his to another station's station file, is refused with its reason and
// nothing reaches a server; his links to table and memo files only root
// may read are not followed, and nothing of those files reaches the
// database; pipes, devices, folders and links to nothing under table and
// memo names are told with their kind, listed in the report, and the run
// ends with the refusals' status.  Planting as nobody needs root; the
// tests skip otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "common/tmux_pane.h"
#include "e2e/export_e2e_fixture.h"
#include "runtime/regular_file.h"
#include "sqldriver/catalog_functions.h"
#include "startup/station_file.h"
#include "startup/station_record.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;
using testing::dbf::DbfWriter;

constexpr uid_t kNobody = 65534;

class PlantedFilesE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override {
        start("rvz_planted_e2e", {"m990_dbf", "m991_dbf", "m992_dbf", "m993_dbf", "m994_dbf", "m995_dbf", "m996_dbf",
                                  "m997_dbf", "m998_dbf"});
        if (HasFatalFailure() || IsSkipped()) return;
        shared_ = dir_ / "partilhada";
        fs::create_directory(shared_);
        ASSERT_EQ(::chmod(shared_.c_str(), 0777), 0);
    }

    static bool root() { return ::geteuid() == 0; }
    // The file (or link) becomes nobody's.
    static void theirs(const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0) << p; }

    // The program in the shared folder; its standard output and error.
    int run(const std::string& args, std::string& output) {
        int status = 0;
        output = testing::runShell("cd " + testing::shellQuoted(shared_.string()) +
                                       " && env -u RVZ_KEYS RVZ_CONSOLE=memory timeout -s KILL 60 " +
                                       testing::shellQuoted(exe_) + " " + args + " 2>&1 </dev/null",
                                   &status);
        return status;
    }
    std::string exportArgs() const {
        return std::string("EXP ") + GetParam().letter + " " +
               testing::shellQuoted(server_.host + ":" + std::to_string(server_.port)) + " " +
               testing::shellQuoted(server_.database) + " " + testing::shellQuoted(server_.user) + " " +
               testing::shellQuoted(server_.password);
    }
    // The run's logs (relat/) and its export report (korvo<stamp>.log), joined.
    std::string files(const std::string& prefix, const fs::path& folder) const {
        std::string text;
        if (!fs::exists(folder)) return text;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".log") text += testing::readFile(e.path());
        }
        return text;
    }
    bool exists(const std::string& table) {
        SR_SETACTIVECONNECTION(conn_);
        return SR_EXISTTABLE(table);
    }
    // A station file naming the test's server and database.
    void stationFile(const fs::path& path) const {
        station::Record r;
        r.tipo = GetParam().letter;
        r.usuario = server_.user;
        r.senha = server_.password;
        r.database = server_.database;
        r.host = server_.host + ":" + std::to_string(server_.port);
        ASSERT_TRUE(station::writeFile(path.string(), *station::build(r), "plum_vexa_trowd"));
    }

    fs::path shared_;
};

// The station file says where the folder's rows go, and holds the
// password: one another user could have written is refused with the
// reason and its fix, in every unattended run, before any connection; it
// is left as it is.  The same file, the running user's own and 0600, is
// used.
TEST_P(PlantedFilesE2e, AStationFileAnotherUserCouldHaveWrittenIsRefusedAndNothingIsSent) {
    if (!root()) GTEST_SKIP() << "only root can plant files of another user (nobody)";
    DbfWriter().field("C001", 'C', 8).record({"DELES"}).write((shared_ / "m990.dbf").string());
    const fs::path ini = shared_ / "korvo.ini";
    const fs::path otherStation = dir_ / "outra_estacao";
    fs::create_directory(otherStation);
    stationFile(otherStation / "korvo.ini");  // root's, 0600: nobody cannot read it
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"nobody's 0666 file",
         [&] {
             stationFile(ini);
             theirs(ini);
             ::chmod(ini.c_str(), 0666);
         },
         "korvo.ini pertence a outro usuario (nobody)"},
        {"nobody's 0644 file",
         [&] {
             stationFile(ini);
             theirs(ini);
             ::chmod(ini.c_str(), 0644);
         },
         "korvo.ini pertence a outro usuario (nobody)"},
        {"nobody's link to another station's file",
         [&] {
             fs::create_symlink(otherStation / "korvo.ini", ini);
             theirs(ini);
         },
         "korvo.ini e um link de outro usuario (nobody)"},
        {"the user's own 0666 file",
         [&] {
             stationFile(ini);
             ::chmod(ini.c_str(), 0666);
         },
         "korvo.ini pode ser alterado por outros: chmod 600"},
    };
    for (const Case& c : cases) {
        for (const char* args : {"EXP", "BKP loja S N /usr/lib/postgresql/15/bin"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + args);
            fs::remove(ini);
            c.plant();
            struct stat before {};
            ASSERT_EQ(::lstat(ini.c_str(), &before), 0);
            std::string out;
            EXPECT_EQ(run(args, out), 1) << out;
            EXPECT_NE(out.find(std::string("O Arquivo de Configuracao \"korvo.ini\" nao pode ser usado: ") + c.reason),
                      std::string::npos)
                << out;
            EXPECT_FALSE(exists("m990_dbf")) << "the folder's rows went to the server";
            EXPECT_TRUE(files("duracao_", shared_).empty());
            struct stat after {};
            ASSERT_EQ(::lstat(ini.c_str(), &after), 0) << "left where it was";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
    // The same station file as the running user's own, 0600: used.
    fs::remove(ini);
    stationFile(ini);
    std::string out;
    EXPECT_EQ(run("EXP", out), 0) << out;
    EXPECT_TRUE(exists("m990_dbf"));
}

// nobody leaves, beside a file of his, a memo file that is his link to a
// memo only root may read, and a link of his to a table only root may
// read: neither is followed, nothing of either reaches the database, each
// is told with its reason and listed in the report; his link to a file of
// his own is followed, and the other files go in.
TEST_P(PlantedFilesE2e, LinksToFilesTheirMakerCannotReadAreNotFollowed) {
    if (!root()) GTEST_SKIP() << "only root can plant links of another user (nobody)";
    // Root's own files, for root alone.
    DbfWriter()
        .field("C001", 'C', 8)
        .field("OBS", 'M', 10)
        .record({"ROOT", "ROOT-ONLY-MEMO-SECRET"})
        .write((dir_ / "segredo.dbf").string());
    DbfWriter().field("C001", 'C', 20).record({"ROOT-ONLY-DBF-ROW"}).write((dir_ / "tabela_root.dbf").string());
    for (const char* f : {"segredo.dbf", "segredo.dbt", "tabela_root.dbf"}) ::chmod((dir_ / f).c_str(), 0600);

    // nobody's: a table whose memo pointer reads the first memo of the
    // memo file, which is a link to root's; a link to root's table; a link
    // to a table of his own; a plain table.
    DbfWriter()
        .field("C001", 'C', 8)
        .field("OBS", 'M', 10)
        .record({"DELES", "x"})
        .write((shared_ / "m995.dbf").string());
    fs::remove(shared_ / "m995.dbt");
    fs::create_symlink(dir_ / "segredo.dbt", shared_ / "m995.dbt");
    fs::create_symlink(dir_ / "tabela_root.dbf", shared_ / "m996.dbf");
    DbfWriter().field("C001", 'C', 8).record({"PROPRIO"}).write((shared_ / "dele.dbf").string());
    fs::create_symlink("dele.dbf", shared_ / "m997.dbf");
    DbfWriter().field("C001", 'C', 8).record({"COMUM"}).write((shared_ / "m990.dbf").string());
    for (const char* f : {"m995.dbf", "m995.dbt", "m996.dbf", "dele.dbf", "m997.dbf", "m990.dbf"}) theirs(shared_ / f);

    std::string out;
    EXPECT_EQ(run(exportArgs(), out), 2) << out;
    EXPECT_FALSE(exists("m995_dbf"));
    EXPECT_FALSE(exists("m996_dbf"));
    EXPECT_TRUE(exists("m997_dbf"));
    EXPECT_TRUE(exists("m990_dbf"));
    const std::string said = "a link of another user (" + rt::userNameOf(kNobody) + ") to a file of root, not followed";
    const std::string report = files("korvo", shared_);
    for (const std::string& told :
         {"Arquivo m995.dbf nao exportado: memo file m995.dbt cannot be opened: it is " + said,
          "Arquivo m996.dbf nao exportado: cannot open table m996.dbf: it is " + said}) {
        EXPECT_NE(out.find(told), std::string::npos) << out;
        EXPECT_NE(report.find(told), std::string::npos) << report;
    }
    EXPECT_NE(report.find("Arquivos Nao Exportados, recusados pelo que esta sob o nome"), std::string::npos);
}

// Under table and memo names: a pipe, a link to /dev/zero, a folder and a
// link to nothing.  None holds the run; each is told on standard error and
// in the run's log with its kind, listed in the report, and the run ends
// with status 2; the good file goes in.
TEST_P(PlantedFilesE2e, NamesThatAreNoFilesAreToldWithTheirKind) {
    const auto plant = [&](const fs::path& p, const std::string& kind) {
        if (kind == "pipe") {
            ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
        }
        if (kind == "device") fs::create_symlink("/dev/zero", p);
        if (kind == "folder") fs::create_directory(p);
        if (kind == "dangling") fs::create_symlink("nada", p);
        if (root()) {
            theirs(p);
        }
    };
    struct Case {
        const char* file;
        const char* kind;
        bool memo;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"m991", "pipe", false, "cannot open table m991.dbf: it is not a regular file (a pipe)"},
        {"m992", "device", false, "cannot open table m992.dbf: it is not a regular file (a link to a device)"},
        {"m993", "folder", false, "cannot open table m993.dbf: it is not a regular file (a folder)"},
        {"m994", "dangling", false, "cannot open table m994.dbf: it is a dangling link"},
        {"m995", "pipe", true, "memo file m995.dbt cannot be opened: it is not a regular file (a pipe)"},
        {"m996", "device", true, "memo file m996.dbt cannot be opened: it is not a regular file (a link to a device)"},
        {"m997", "folder", true, "memo file m997.dbt cannot be opened: it is not a regular file (a folder)"},
        {"m998", "dangling", true, "memo file m998.dbt cannot be opened: it is a dangling link"},
    };
    for (const Case& c : cases) {
        const fs::path dbf = shared_ / (std::string(c.file) + ".dbf");
        if (c.memo) {
            DbfWriter().field("C001", 'C', 8).field("OBS", 'M', 10).record({"M", "memo"}).write(dbf.string());
            fs::remove(shared_ / (std::string(c.file) + ".dbt"));
            plant(shared_ / (std::string(c.file) + ".dbt"), c.kind);
        } else {
            plant(dbf, c.kind);
        }
    }
    DbfWriter().field("C001", 'C', 8).record({"BOA"}).write((shared_ / "m990.dbf").string());

    std::string out;
    EXPECT_EQ(run(exportArgs(), out), 2) << out;
    EXPECT_TRUE(exists("m990_dbf"));
    const std::string logs = files("roviveza_", shared_ / "relat");
    const std::string report = files("korvo", shared_);
    EXPECT_NE(report.find("Arquivos Nao Exportados, recusados pelo que esta sob o nome"), std::string::npos) << report;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(exists(std::string(c.file) + "_dbf"));
        const std::string told = "Arquivo " + std::string(c.file) + ".dbf nao exportado: " + c.told;
        EXPECT_NE(out.find(told), std::string::npos) << out;
        EXPECT_NE(logs.find(told), std::string::npos) << logs;
        EXPECT_NE(report.find(told), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, PlantedFilesE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
