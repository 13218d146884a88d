// Backups through fake database tools: what the tool receives (no password
// on its command line, the port of the host), what counts as a backup (the
// tool ended well and wrote something), what the operator is told, the
// zip writer, and the refusals that keep MySQL away from the PostgreSQL
// tools.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/backup_fixture.h"
#include "common/test_files.h"
#include "dbadmin/backup.h"
#include "dbadmin/backup_menu.h"
#include "dbadmin/backup_tools.h"
#include "dbadmin/backup_unattended.h"
#include "dbadmin/createdb.h"
#include "dbadmin/restore.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/zip.h"

namespace fs = std::filesystem;
using rvz::testing::BackupFolderTest;

namespace {

// Runs the backup, restore and create-database entry points with shell scripts written under the
// PostgreSQL tool names, so each test decides what the tool does and records what it received.
// fakeDump builds the pg_dump script: it saves its arguments to args.txt and its PG connection
// variables to env.txt, finds its --file target, then runs the case's action. Tests work in the
// fixture's folder dir_, where those scripts write, and read what the operator saw through
// shown(). The zip tests call the runtime's archive writer directly and read the result back with
// libzip and unzip.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds a space, a single quote, a backslash and an equals sign, each able to split or end a shell
// word or conninfo value, so mangling or leaking it shows in env.txt or args.txt.
const std::string kSecret = "s3 cr'et\\=x";

// A pg_dump stand-in: records its arguments and the connection variables it
// was given, then does what the case asks; "$out" is where it is told to
// write (its output, unless given --file).
std::string fakeDump(const std::string& action) {
    // printf '%s\n' "$@" writes one argument per line, so an argument with spaces stays on one
    // line. The loop looks at each argument that still has one after it, which is where --file
    // finds its value.
    return "printf '%s\\n' \"$@\" > args.txt\n"
           "printf 'host=%s port=%s user=%s db=%s pw=%s\\n' \"$PGHOST\" \"$PGPORT\" \"$PGUSER\" \"$PGDATABASE\" "
           "\"$PGPASSWORD\" > env.txt\n"
           "out=/dev/stdout\n"
           "while [ $# -gt 1 ]; do [ \"$1\" = --file ] && out=\"$2\"; shift; done\n" +
           action;
}

class FakeTools : public BackupFolderTest {};

TEST_F(FakeTools, BackupCountsOnlyWhenTheToolSucceededAndWroteTheFile) {
    struct Case {
        const char* name;
        std::string action;
        bool ok;
        const char* message;  // part of what the operator is shown
    };
    // "killed" kills the script itself, so the run must report the signal. "fails" writes "half"
    // before exiting 1, so that partial file must be removed.
    const Case cases[] = {
        {"writes", "printf 'dump bytes' > \"$out\"", true, "Arquivo de Backup \""},
        {"fails", "echo 'pg_dump: error: connection to server failed' >&2; printf 'half' > \"$out\"; exit 1", false,
         "pg_dump: error: connection to server failed"},
        {"writes nothing", "exit 0", false, "nao gravou nada"},
        {"killed", "kill -9 $$", false, "sinal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tool folder and no out.backup from the previous case, so each case sees only its
        // own tool and output.
        fs::remove_all(dir_ / "bin");
        writeTool(dir_ / "bin", "pg_dump", fakeDump(c.action));
        const fs::path file = dir_ / "out.backup";
        fs::remove(file);
        const bool ok = rvz::IMP_DATABASE_BD("M", " korvo ", "postgres", kSecret, " 10.0.0.9:5999 ", "out.backup", "P",
                                             (dir_ / "bin").string());
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(fs::exists(file), c.ok);
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
        // Nothing half-written stays behind under any name (the log of a
        // reason too long for the status row is no dump, and names no
        // password).
        for (const auto& n : namesIn(dir_)) {
            // Only these names may remain. With fs::exists(file) matching c.ok above, a failed
            // case leaves no out.backup either.
            EXPECT_TRUE(n == "bin" || n == "args.txt" || n == "env.txt" || n == "out.backup" || n == "sqlerror.log")
                << n;
        }
        EXPECT_EQ(rvz::testing::readFile(dir_ / "sqlerror.log").find(kSecret), std::string::npos);
        if (c.ok) {
            EXPECT_EQ(rvz::testing::readFile(file), "dump bytes");
        }
        // The password reaches the tool only through its environment.
        EXPECT_EQ(rvz::testing::readFile(dir_ / "args.txt").find("s3 cr"), std::string::npos);
        if (std::string(c.name) == "writes") {
            EXPECT_EQ(rvz::testing::readFile(dir_ / "env.txt"),
                      "host=10.0.0.9 port=5999 user=postgres db=korvo pw=" + kSecret + "\n");
        }
    }
}

TEST_F(FakeTools, ToolsFolderWorksWithAndWithoutTrailingSeparator) {
    writeTool(dir_ / "tools", "pg_dump", fakeDump("printf x > \"$out\""));
    for (std::string folder :
         {(dir_ / "tools").string(), (dir_ / "tools").string() + "/", " " + (dir_ / "tools").string() + "/  "}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(rvz::IMP_DATABASE_BD("M", "korvo", "u", "p", "h", "a.backup", "P", folder));
    }
    // An empty folder yields the bare tool name, with no separator in front.
    EXPECT_EQ(rvz::dbtools::toolPath("", "pg_dump"), "pg_dump");
}

TEST_F(FakeTools, MissingFolderOrToolIsReportedAndNothingRuns) {
    fs::create_directories(dir_ / "empty");
    struct Case {
        std::string folder;
        const char* message;
    };
    // A folder that does not exist and one that exists without pg_dump give different messages.
    const Case cases[] = {{(dir_ / "nowhere").string(), "Nao Possui o Diretorio do Postgres"},
                          {(dir_ / "empty").string(), "Falta Arquivo \"pg_dump\" na pasta"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(rvz::IMP_DATABASE_BD("M", "korvo", "u", "p", "h", "a.backup", "P", c.folder));
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
    }
    EXPECT_FALSE(fs::exists(dir_ / "a.backup"));
}

TEST_F(FakeTools, MysqlIsNeverHandedToThePostgresTools) {
    // Each tool only touches ran.txt, so any launch of any of them would leave that file.
    writeTool(dir_ / "bin", "pg_dump", "touch ran.txt");
    writeTool(dir_ / "bin", "pg_restore", "touch ran.txt");
    writeTool(dir_ / "bin", "createdb", "touch ran.txt");
    std::ofstream(dir_ / "a.backup") << "x";
    const std::string bin = (dir_ / "bin").string();
    // The seventh argument "M" selects MySQL. Each of the three calls must refuse with its own
    // message before starting a tool.
    EXPECT_FALSE(rvz::IMP_DATABASE_BD("M", "korvo", "u", "p", "h", "b.backup", "M", bin));
    EXPECT_FALSE(rvz::VOLTA_DATABASE_BD("M", "korvo", "u", "p", "h", "a.backup", "M", bin, "T"));
    EXPECT_FALSE(rvz::CRIA__DATABASE_BD("M", "korvo", "u", "p", "h", "", "M", bin));
    EXPECT_FALSE(fs::exists(dir_ / "ran.txt"));
    const std::string s = shown();
    EXPECT_NE(s.find("Backup mysql linux nao disponivel"), std::string::npos);
    EXPECT_NE(s.find("Voltar o Backup so para PostGres"), std::string::npos);
    EXPECT_NE(s.find("Criar DataBase so para PostGres"), std::string::npos);
}

TEST_F(FakeTools, CreateAndRestoreGiveTheNameAsOneArgumentAfterTheOptions) {
    writeTool(dir_ / "bin", "createdb", "printf '%s\\n' \"$@\" > args.txt");
    // The name starts like an option and holds a shell command. The expected arguments show it
    // passed as one argument after "--", so createdb takes it as the name.
    ASSERT_TRUE(rvz::CRIA__DATABASE_BD("M", "-T evil; rm -rf x", "u", "p", "h:6000", "", "P", (dir_ / "bin").string()));
    EXPECT_EQ(rvz::testing::readFile(dir_ / "args.txt"),
              "-w\n-l\nC\n-T\ntemplate0\n-E\nWIN1252\n-e\n--\n-T evil; rm -rf x\n");
    // The name is single-quoted, and each quote or backslash inside gets a backslash: it's becomes
    // 'it\'s', a\b c becomes 'a\\b c'.
    for (auto [name, conninfo] :
         {std::pair{"korvo", "dbname='korvo'"}, {"it's", "dbname='it\\'s'"}, {"a\\b c", "dbname='a\\\\b c'"}})
        EXPECT_EQ(rvz::dbtools::pgDbnameConninfo(name), conninfo);
}

// The backup is opened once, checked, and handed to pg_restore as its
// standard input: a name swapped for another file in between (a folder
// others can write) changes nothing of what is restored.
TEST_F(FakeTools, RestoreReadsTheFileItCheckedWhateverTheNameBecomes) {
    writeTool(dir_ / "bin", "psql", "echo 0");  // the target holds no tables
    // While running, the script moves other.backup over a.backup, then copies its standard input
    // into got.bin.
    writeTool(dir_ / "bin", "pg_restore",
              "printf '%s\\n' \"$@\" > args.txt\nmv other.backup a.backup\ncat > got.bin");
    std::ofstream(dir_ / "a.backup") << "the backup checked";
    std::ofstream(dir_ / "other.backup") << "planted";
    EXPECT_TRUE(rvz::VOLTA_DATABASE_BD("M", "korvo", "u", "p", "h", "a.backup", "P", (dir_ / "bin").string(), "T"))
        << shown();
    // got.bin holds the first contents although the name now points at the other file, so the
    // restore read a file opened before the swap.
    EXPECT_EQ(rvz::testing::readFile(dir_ / "got.bin"), "the backup checked");
    // The path is never among pg_restore's arguments, so the tool cannot reopen it by name.
    EXPECT_EQ(rvz::testing::readFile(dir_ / "args.txt").find("a.backup"), std::string::npos);
}

TEST_F(FakeTools, PartialRestoreIsRefusedHere) {
    writeTool(dir_ / "bin", "pg_restore", "touch ran.txt");
    std::ofstream(dir_ / "a.backup") << "x";
    EXPECT_FALSE(
        rvz::VOLTA_DATABASE_BD("M", "korvo", "u", "p", "h", "a.backup", "P", (dir_ / "bin").string(), "U", "m2*.dbf"));
    EXPECT_NE(shown().find("voltar Arquivos do Backup so para PostGres Windows"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "ran.txt"));
}

TEST_F(FakeTools, UnattendedBackupWithoutConnectionValuesFailsWithExitStatus) {
    rt::setExitStatus(0);
    rt::setName("W_GERAR_BKP", "S");
    // A blank database type and empty connection values leave the unattended run nothing to
    // connect with.
    rt::declareGlobal("V_MYSQL_POSTRGRES", " ");
    for (auto n : {"V_IP_LOCALHOST", "V_DATABASE", "V_USUARIO", "V_SENHA"}) rt::declareGlobal(n, "");
    EXPECT_FALSE(rvz::MENU_DE_BACKUP());
    EXPECT_EQ(rt::exitStatus(), 1);
    // Reset so the status 1 set here does not reach later tests.
    rt::setExitStatus(0);
}

TEST_F(FakeTools, BackupMenuOpensTheFormWithTheConnectionValues) {
    rt::declareGlobal("V_MYSQL_POSTRGRES", "P");
    rt::declareGlobal("V_IP_LOCALHOST", "db.loja");
    rt::declareGlobal("V_DATABASE", "korvo");
    rt::declareGlobal("V_USUARIO", "gerente");
    rt::declareGlobal("V_SENHA", "x");
    // "b" chooses the backup; the two Escs close the form and then the menu, after which the menu
    // returns true.
    keys("b{ESC}{ESC}");
    EXPECT_TRUE(rvz::MENU_DE_BACKUP());
    const std::string s = shown();
    EXPECT_NE(s.find("B -> Fazer Backup do Banco"), std::string::npos);
    EXPECT_NE(s.find("RovIveza - Modulo para Baixar Backup da Database"), std::string::npos);
    EXPECT_NE(s.find("Host...............: db.loja"), std::string::npos) << s;
    // The form proposes a file name beginning "bkp_" followed by the database name.
    EXPECT_NE(s.find("bkp_korvo_"), std::string::npos);
}

TEST_F(FakeTools, ZipHoldsTheFilesAndAFailedWriteKeepsTheOldArchive) {
    // 3 << 20 is 3145728 bytes of a repeating byte pattern, compressible enough that comp_size <
    // size shows deflation.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    std::ofstream(dir_ / "big.backup", std::ios::binary) << big;
    std::ofstream(dir_ / "small.txt") << "hello";
    const std::string zipPath = (dir_ / "out.zip").string();
    std::string why;
    ASSERT_TRUE(rt::zipFiles(zipPath, {(dir_ / "big.backup").string(), (dir_ / "small.txt").string()}, &why)) << why;

    int err = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_get_num_entries(z, 0), 2);
    // Only big.backup's bytes are compared; small.txt counts only toward the two entries.
    for (auto [entry, content] : {std::pair{"big.backup", &big}}) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat(z, entry, 0, &st), 0);
        std::string back(st.size, '\0');
        zip_file_t* f = zip_fopen(z, entry, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zip_fread(f, back.data(), back.size()), static_cast<zip_int64_t>(back.size()));
        zip_fclose(f);
        EXPECT_TRUE(back == *content);
        EXPECT_LT(st.comp_size, st.size);  // deflated
    }
    zip_close(z);

    const std::string before = rvz::testing::readFile(zipPath);
    // Zipping a missing file over an existing archive fails and leaves the old bytes unchanged.
    EXPECT_FALSE(rt::RT_ZIPFILE(zipPath, (dir_ / "missing.backup").string()));
    EXPECT_EQ(rvz::testing::readFile(zipPath), before);
    EXPECT_FALSE(rt::RT_ZIPFILE((dir_ / "new.zip").string(), (dir_ / "missing.backup").string()));
    EXPECT_FALSE(fs::exists(dir_ / "new.zip"));  // a failed archive leaves no file
}

// The archive is an ordinary zip that any unzip tests clean, its entry
// deflated at the normal level (unzip shows "Defl:N"; the maximum level,
// "Defl:X", cost a large backup five times the time for under 1%).
TEST_F(FakeTools, ZipOpensWithUnzipAndIsDeflatedAtTheNormalLevel) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is not installed (scripts/install-deps.sh installs it)";
    std::string dump;
    // At least 2u << 20 (2097152) bytes of repetitive tab-separated lines, text that deflates
    // well.
    for (int i = 0; dump.size() < (2u << 20); ++i)
        dump += std::to_string(i) + "\tPRODUTO " + std::to_string(i % 97) + "                    \t12.50\t2024-01-31\n";
    std::ofstream(dir_ / "dump.backup", std::ios::binary) << dump;
    const std::string zipPath = (dir_ / "dump.zip").string();
    std::string why;
    ASSERT_TRUE(rt::zipFiles(zipPath, {(dir_ / "dump.backup").string()}, &why)) << why;

    const auto run = [](const std::string& command, std::string& out) {
        // Stderr is merged into the captured text. The lambda returns -1 if popen fails, otherwise
        // pclose's status, which is 0 when unzip exits 0.
        FILE* p = ::popen((command + " 2>&1").c_str(), "r");
        if (!p) return -1;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        return ::pclose(p);
    };
    std::string tested, listed;
    EXPECT_EQ(run("unzip -t " + rvz::testing::shellQuoted(zipPath), tested), 0) << tested;
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    EXPECT_EQ(run("unzip -v " + rvz::testing::shellQuoted(zipPath), listed), 0) << listed;
    EXPECT_NE(listed.find("Defl:N"), std::string::npos) << listed;
    EXPECT_NE(listed.find("dump.backup"), std::string::npos) << listed;
}

// The archive holds the database's rows: readable by its owner alone, like
// the backup in it, also when it replaces an older archive.
TEST_F(FakeTools, ZipIsTheOwnersAlone) {
    std::ofstream(dir_ / "small.backup") << "rows";
    const fs::path zip = dir_ / "out.zip";
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    ASSERT_TRUE(rt::RT_ZIPFILE(zip.string(), (dir_ / "small.backup").string()));
    // Masking with perms::all compares only the nine permission bits.
    EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all, ownerOnly);
    // The archive is widened to group and others before the second write, to prove a replaced
    // archive does not keep the old mode.
    fs::permissions(zip,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(rt::RT_ZIPFILE(zip.string(), (dir_ / "small.backup").string()));
    EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all, ownerOnly);
}

}  // namespace
