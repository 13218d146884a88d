// File services: name schemes with a fixed clock, safe copies and
// replacements, run markers and pruning of old copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "services/files.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "tmp");
        dir_.enter();
        rt::clearGlobals();
        rt::declareGlobal("VTMP", "tmp/");
        setNow(2022, 11, 10, 10, 23, 45);
    }
    void TearDown() override { rt::setClock(nullptr); }
    void setNow(int y, int mo, int d, int h, int mi, int s) {
        rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(y, mo, d, h, mi, s)));
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name) { return rvz::testing::readFile(name); }
    // Sets a file's modification time to `daysAgo` days before the fixed clock.
    static void age(const std::string& name, int daysAgo, int minutes = 0) {
        auto when = rt::clock().now() - std::chrono::hours(24 * daysAgo) - std::chrono::minutes(minutes);
        timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = std::chrono::system_clock::to_time_t(when);
        ts[0].tv_nsec = ts[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, name.c_str(), ts, 0);
    }
    rvz::testing::ScratchFolder dir_{"rvz_files"};
};

TEST_F(Files, TemporaryNames) {
    struct Case {
        rt::Value usu;
        rt::Value ext;
        rt::Value prefix;
        const char* want;
    };
    const Case cases[] = {
        {"ab", {}, {}, "tmp/KOR1045.dbf"},        // VUSU too short
        {" GER ", "txt", {}, "tmp/GER1045.txt"},  // "." put in front
        {rt::Value(7), ".sh", "kor", "tmp/kor1045.sh"},
    };
    for (const Case& c : cases) {
        rt::declareGlobal("VUSU", c.usu);
        EXPECT_EQ(rvz::ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(c.ext, c.prefix), c.want);
    }
    write("tmp/KOR1045.dbf", "");
    rt::declareGlobal("VUSU", "ab");
    EXPECT_EQ(rvz::ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(), "tmp/KOR1046.dbf");
    // Creating takes the next free name and really creates it, private.
    std::string made = rvz::ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO();
    EXPECT_EQ(made, "tmp/KOR1046.dbf");
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(rvz::ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO(), "tmp/KOR1047.dbf");
    rt::declareGlobal("VTMP", "no/such/folder/");
    EXPECT_EQ(rvz::ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO(), "");
}

TEST_F(Files, NameSchemes) {
    setNow(2022, 11, 10, 6, 8, 41);
    EXPECT_EQ(rvz::ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME("korvo.ini"), "korvo__20221110_060841__.ini");
    EXPECT_EQ(rvz::ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME("a.b.zip"), "a__20221110_060841__.zip");
    EXPECT_EQ(rvz::ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME("korvo"), "korvo__20221110_060841__");
    EXPECT_EQ(rvz::ARQUIVOS__DATA_HORA_RETIRAR_DO_NOME("korvo__20221110_060841__.ini"), "korvo.ini");
    EXPECT_EQ(rvz::ARQUIVOS__DATA_HORA_RETIRAR_DO_NOME("korvo__20221110_060841__"), "korvo");
    EXPECT_EQ(rvz::PEGAR_DATA_HORA_NO_NOME_DO_ARQUIVO("bkp_20221110_060841.zip"), "20221110060841");
    EXPECT_EQ(rvz::PEGAR_DATA_HORA_NO_NOME_DO_ARQUIVO("bkp.zip"), "");

    EXPECT_EQ(rvz::ARQUIVOS__NOME_DE_ARQUIVO_OLD("korvo001.exe"), "KORVO001_001_EXE.old");
    write("KORVO001_001_EXE.old", "");
    EXPECT_EQ(rvz::ARQUIVOS__NOME_DE_ARQUIVO_OLD(" korvo001.exe "), "KORVO001_002_EXE.old");
    EXPECT_EQ(rvz::ARQUIVOS__NOME_DE_ARQUIVO_OLD("korvo001"), "KORVO_001_001.old");
    EXPECT_EQ(rvz::ARQUIVOS__NOME_DE_ARQUIVO_OLD("tmp/x.cfg"), "tmp/X_001_CFG.old");  // folder kept
}

TEST_F(Files, RunMarkers) {
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "rovivezax");
    rt::declareGlobal("V_DATA_HORA_INICIO_DO_ZAZARAV", "20221110_102345");
    rvz::ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO("I");  // no start parameter declared: nothing
    EXPECT_TRUE(fs::is_empty("tmp"));
    rt::declareGlobal("V_PARAM_RARUZIZU", "EXP");
    rvz::ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO("I");
    rvz::ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO("F");
    EXPECT_EQ(read("tmp/rovivezax_20221110_102345_inicio.arq"), "EXP");
    EXPECT_EQ(read("tmp/rovivezax_20221110_102345_final.arq"), "EXP");
}

TEST_F(Files, CopyKeepsOrRestoresTheTarget) {
    write("src.txt", "new content");
    write("dst.txt", "old");
    ::chmod("src.txt", 0754);
    EXPECT_TRUE(rvz::ARQUIVOS__COPIAR("src.txt", "dst.txt"));
    EXPECT_EQ(read("dst.txt"), "new content");
    EXPECT_TRUE(rvz::fileExists("src.txt"));
    EXPECT_FALSE(rvz::fileExists("DST_001_TXT.old"));  // the safety copy is gone after success
    struct stat st {};
    ::stat("dst.txt", &st);
    EXPECT_EQ(st.st_mode & 0777, 0754u);  // permissions kept, never world-writable

    EXPECT_TRUE(rvz::ARQUIVOS__COPIAR("src.txt", "moved.txt", "S"));
    EXPECT_FALSE(rvz::fileExists("src.txt"));
    EXPECT_EQ(read("moved.txt"), "new content");

    EXPECT_FALSE(rvz::ARQUIVOS__COPIAR("missing.txt", "dst.txt"));
    EXPECT_EQ(read("dst.txt"), "new content");
    // Into a folder that does not exist: fails, and the old target is back.
    EXPECT_FALSE(rvz::ARQUIVOS__COPIAR("moved.txt", "nofolder/x.txt"));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos);
}

TEST_F(Files, ReplaceRefusesTheRunningExecutable) {
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "korvo001");
    write("korvo001", "running");
    write("korvo001__novo", "new");
    EXPECT_FALSE(rvz::ARQUIVOS__RENOMEAR("korvo001__novo", "KORVO001"));
    EXPECT_EQ(read("korvo001"), "running");
    EXPECT_EQ(read("korvo001__novo"), "new");

    write("other", "old");
    write("other__novo", "newer");
    EXPECT_TRUE(rvz::ARQUIVOS__RENOMEAR("other__novo", "other"));
    EXPECT_EQ(read("other"), "newer");
    EXPECT_FALSE(rvz::fileExists("other__novo"));
    EXPECT_FALSE(rvz::fileExists("OTH_001_ER.old"));
    EXPECT_FALSE(rvz::ARQUIVOS__RENOMEAR("gone", "other"));

    write("fresh__novo", "x");
    EXPECT_TRUE(rvz::ARQUIVOS__RENOMEAR("fresh__novo", "fresh"));  // no old target
    EXPECT_EQ(read("fresh"), "x");
}

TEST_F(Files, PruningKeepsTheNewestAndTheRecent) {
    fs::create_directories("bk");
    // Twelve copies one day apart, plus five older than 30 days and a stranger.
    for (int i = 0; i < 12; ++i) {
        std::string n = "bk/korvo__" + std::to_string(100 + i) + "__.ini";
        write(n, "x");
        age(n, i * 5);  // 0, 5, ... 55 days old
    }
    write("bk/other.ini", "x");
    age("bk/other.ini", 100);
    rvz::ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS("bk/", "korvo", "S", 30, 3, "ini");
    // Kept: the three newest and everything at most 30 days old (0..30 -> 7 files).
    int left = 0;
    for (const auto& e : fs::directory_iterator("bk")) left += e.path().filename().string().rfind("korvo", 0) == 0;
    EXPECT_EQ(left, 7);
    EXPECT_TRUE(rvz::fileExists("bk/korvo__106__.ini"));   // 30 days: kept
    EXPECT_FALSE(rvz::fileExists("bk/korvo__107__.ini"));  // 35 days: gone
    EXPECT_TRUE(rvz::fileExists("bk/other.ini"));

    rvz::ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS("bk/", "korvo", "S", 0, 2, ".ini");
    left = 0;
    for (const auto& e : fs::directory_iterator("bk")) left += e.path().filename().string().rfind("korvo", 0) == 0;
    EXPECT_EQ(left, 2);
    rvz::ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS("bk/", "", "N", 0, 0, "ini");  // no rule: nothing erased
    EXPECT_TRUE(rvz::fileExists("bk/other.ini"));
}

TEST_F(Files, BackupCopiesIntoEachFolderAndPrunes) {
    rt::declareGlobal("VCFGTMP", "tmp/cfg.sys/");
    rt::declareGlobal("VCFGCFG", "tmp/cfg/cfg.sys/");
    rt::declareGlobal("VCFGBKP", "backup/cfg.sys/");
    rt::declareGlobal("VCFGXML", "xml/cfg.sys/");
    write("korvo.ini", "settings");
    for (int i = 0; i < 12; ++i) {
        setNow(2022, 11, 10, 6, 8, i);
        rvz::ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP("korvo.ini", "S", "N", 30, 10);
    }
    for (const std::string& folder : rvz::ARQUIVOS__BACKUP__ARRAY_PASTAS_PARA_COPIAR()) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(read(folder + "korvo__20221110_060811__.ini"), "settings");
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
        EXPECT_EQ(n, 12);  // all within 30 days: none pruned
    }
    rvz::ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS("xml/cfg.sys/", "korvo", "S", 0, 10, "ini");
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("xml/cfg.sys")) ++n;
    EXPECT_EQ(n, 10);
}

// A byte of a long stream that a piece of another place in it cannot match.
char streamByte(std::uint64_t at) { return static_cast<char>((at * 131 + (at >> 16)) & 0xFF); }

// Lets the process map only `headroom` bytes more than it has now.
void limitMemoryTo(std::uint64_t headroom) {
    std::ifstream status("/proc/self/status");
    std::uint64_t kb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) kb = std::stoull(line.substr(7));
    const rlimit limit{kb * 1024 + headroom, kb * 1024 + headroom};
    ::setrlimit(RLIMIT_AS, &limit);
}

// Whether the file holds exactly `bytes` bytes of the stream.
bool holdsStream(const std::string& name, std::uint64_t bytes) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<char> piece(std::size_t{1} << 16);
    std::uint64_t at = 0;
    bool same = true;
    for (ssize_t n; same && (n = ::read(fd, piece.data(), piece.size())) > 0; at += static_cast<std::uint64_t>(n))
        for (ssize_t i = 0; same && i < n; ++i) same = piece[static_cast<std::size_t>(i)] == streamByte(at + i);
    ::close(fd);
    return same && at == bytes;
}

// The copy into the backup folders falls back to reading the file as it
// comes when the ordinary copy refuses it (here: a pipe, which is no
// regular file).  That second way streams as well: a copy far longer than
// the process may hold in memory arrives whole, and a link planted under
// the copy's name is replaced, never written through.
TEST_F(Files, TheBackupCopysSecondWayStreamsAndNeverWritesThroughALink) {
    rt::declareGlobal("VCFGTMP", "copias/");
    fs::create_directories("copias");
    write("alheio", "do outro");
    fs::create_symlink(fs::absolute("alheio"), "copias/korvo.ini");
    ASSERT_EQ(::mkfifo("korvo.ini", 0600), 0);
    constexpr std::uint64_t kBytes = std::uint64_t{64} << 20;
    EXPECT_EXIT(
        {
            const pid_t writer = ::fork();
            if (writer == 0) {
                const int fd = ::open("korvo.ini", O_WRONLY);
                std::vector<char> piece(std::size_t{1} << 16);
                for (std::uint64_t at = 0; at < kBytes; at += piece.size()) {
                    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = streamByte(at + i);
                    if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) ::_exit(1);
                }
                ::_exit(0);
            }
            limitMemoryTo(std::uint64_t{32} << 20);
            rvz::ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP("korvo.ini", "N", "S", 0, 0);
            int status = 0;
            ::waitpid(writer, &status, 0);
            std::exit(holdsStream("copias/korvo.ini", kBytes) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read("alheio"), "do outro");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("copias/korvo.ini")));
}

TEST_F(Files, FileFacts) {
    write("f.txt", "12345");
    age("f.txt", 1);
    rt::Value d, t, s;
    ASSERT_TRUE(rvz::ARQUIVOS__OBTER_DATA_HORA_TAMANHO("f.txt", d, t, s));
    EXPECT_EQ(d.date(), rt::addDays(rt::today(), -1));
    EXPECT_EQ(t.str(), "10:23:45");
    EXPECT_EQ(s.toInt(), 5);
    EXPECT_FALSE(rvz::ARQUIVOS__OBTER_DATA_HORA_TAMANHO("nope", d, t, s));
}

}  // namespace
