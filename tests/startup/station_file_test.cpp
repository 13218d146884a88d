// The station settings file: layout, cipher, safe writing, and what the
// loader makes of good, short, older and broken files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/test_files.h"
#include "runtime/cipher.h"
#include "runtime/names.h"
#include "startup/station_file.h"
#include "startup/station_record.h"
#include "startup_test_support.h"

namespace rvz {
namespace {

using station::Record;
// Every write and read in these tests uses this key; a key that differs from it in one character
// must fail to decipher, as the cipher test shows.
constexpr std::string_view kKey = "plum_vexa_trowd";

// A typical record: the password holds a space, a quote, a backslash and an equals sign, so a
// round trip shows they need no escaping; fields 1 to 3 stay empty, which the layout test relies
// on.
Record sample() {
    Record r;
    r.tipo = "P";
    r.usuario = "postgres";
    r.senha = "s e'c\\r=t";
    r.database = "korvo";
    r.host = "192.168.0.10";
    r.field(station::kDiretorio) = "/opt/korvo";
    r.field(station::kServidorOuEstacao) = "E";
    r.field(station::kIpServidor) = "192.168.0.1";
    r.field(station::kAtualizacao) = "M";
    r.field(station::kAtualRaruzizu) = "N";
    r.field(station::kNomeDoPc) = "CAIXA-01";
    r.field(station::kLinuxOuWindows) = "L";
    return r;
}

TEST(StationRecord, RoundTripsThroughWriterAndReader) {
    struct Case {
        const char* what;
        Record record;
    };
    // Values at the length limits: 20 characters for user, password and database and 120 for host;
    // one more character in any of these is refused by build.
    Record widest = sample();
    widest.usuario = std::string(20, 'u');
    widest.senha = std::string(20, 'p');
    widest.database = std::string(20, 'd');
    widest.host = std::string(120, 'h');
    // Only the type is set; every other slot must come back empty, not padded or shifted.
    Record empty;
    empty.tipo = "M";
    Record odd = sample();
    odd.field(station::kCompartilhamento) = "a_b _c";     // single underscores are data
    odd.field(station::kRotaLinux) = "_leading";          // so is one at the start
    odd.field(station::kGateway) = "10.0.0.1; rm -rf /";  // no meaning inside the record
    const Case cases[] = {
        {"typical", sample()}, {"widest values", widest}, {"all empty", empty}, {"odd characters", odd}};
    // korvo.ini is a relative name, so each case writes into and reads from the folder cwd holds
    // for this test.
    rvz::testing::TempCwd cwd;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto plain = station::build(c.record, &error);
        ASSERT_TRUE(plain) << error;
        ASSERT_TRUE(station::writeFile("korvo.ini", *plain, kKey, &error)) << error;
        const auto res = station::readFile("korvo.ini", kKey);
        ASSERT_EQ(res.status, station::ReadStatus::Ok);
        // The file was just written with the current cipher, so the reader must not flag it as the
        // older one.
        EXPECT_FALSE(res.olderCipher);
        const Record& r = res.record;
        EXPECT_EQ(r.tipo, c.record.tipo);
        EXPECT_EQ(r.usuario, c.record.usuario);
        EXPECT_EQ(r.senha, c.record.senha);
        EXPECT_EQ(r.database, c.record.database);
        EXPECT_EQ(r.host, c.record.host);
        // Fields are compared by index; the kNovoCampo slot is skipped because the layout writes a
        // fixed placeholder there, not a record value.
        for (std::size_t n = 4; n <= 21; ++n) {
            if (n == station::kNovoCampo) continue;
            EXPECT_EQ(r.field(n), c.record.field(n)) << "field " << n;
        }
        // A full record reports every field read, unlike the short records parsed further down.
        EXPECT_EQ(r.fieldsRead, station::kFieldCount);
    }
}

// The fixed part is "-KORVO=" (0-6), type (7), user (8-27), password (28-47), database (48-67) and
// host (68-187), each space-padded; the "__"-separated fields start at 188.
TEST(StationRecord, LayoutHasFixedPositionsAndTheLiteralPlaceholderField) {
    const auto plain = station::build(sample());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->substr(0, 7), "-KORVO=");
    EXPECT_EQ(plain->substr(7, 1), "P");
    EXPECT_EQ(plain->substr(8, 20), "postgres            ");
    EXPECT_EQ(plain->substr(68, 12), "192.168.0.10");
    // Each field is followed by "__", so three empty fields give six underscores.
    EXPECT_EQ(plain->substr(188, 6), "______");  // fields 1-3 are empty
    EXPECT_NE(plain->find("__NovoCampo__"), std::string::npos);
    EXPECT_EQ(plain->substr(plain->size() - 4), "____");  // fields 21 and 22, empty here
}

// Each case is one step past what the layout can hold: a length over its slot, a field containing
// the "__" separator, or a trailing "_" that would run into the following "__" and shift every
// later field.
TEST(StationRecord, RefusesValuesThatWouldBreakTheRecord) {
    struct Case {
        const char* what;
        void (*change)(Record&);
    };
    const Case cases[] = {
        {"user too long", [](Record& r) { r.usuario = std::string(21, 'u'); }},
        {"password too long", [](Record& r) { r.senha = std::string(21, 'p'); }},
        {"database too long", [](Record& r) { r.database = std::string(21, 'd'); }},
        {"host too long", [](Record& r) { r.host = std::string(121, 'h'); }},
        {"field holds the separator", [](Record& r) { r.field(station::kDirServidor) = "a__b"; }},
        {"field ends in an underscore", [](Record& r) { r.field(station::kDirServidor) = "share_"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record r = sample();
        c.change(r);
        std::string error;
        EXPECT_FALSE(station::build(r, &error));
        EXPECT_FALSE(error.empty());
        // Checked in every case, so no error message may quote the over-long password text.
        EXPECT_EQ(error.find(std::string(21, 'p')), std::string::npos) << "the password is not echoed";
    }
}

// Records that stop early must still load, with defaults for the missing fields; VBARRALINUX is
// the separator appended to the folder.
TEST(StationRecord, ShortRecordsAndFolderSeparatorLoadWithDefaults) {
    rt::clearGlobals();
    rt::declareGlobal("VBARRALINUX", "/");
    struct Case {
        std::string vars;
        std::string dir, update, launcher;
    };
    const Case cases[] = {
        {"______/opt/k__E__", "/opt/k/", "A", "S"},    // stops after field 5
        {"______/opt/k/__", "/opt/k/", "A", "S"},      // already ends with the separator
        {"________", "", "A", "S"},                    // empty folder stays empty
        {"____________________X__N__", "", "A", "N"},  // update mode other than M reads as A
        {"____________________M__", "", "M", "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vars);
        // "-KORVO=P" plus 180 spaces is 188 characters, so c.vars starts exactly where the
        // variable fields begin, with user, password, database and host all blank.
        const std::string plain = "-KORVO=P" + std::string(180, ' ') + c.vars;
        const auto r = station::parse(plain);
        ASSERT_TRUE(r);
        station::loadGlobals(*r);
        EXPECT_EQ(rt::nameText("V_KORVO_INI_DIRETORIO"), c.dir);
        EXPECT_EQ(rt::nameText("V_KORVO_INI_ATUALIZACAOAUTOMATICAMANUAL"), c.update);
        EXPECT_EQ(rt::nameText("V_KORVO_INI_ATUAL_RARUZIZU"), c.launcher);
        // The PC code global is 81 characters long whatever the record holds.
        EXPECT_EQ(rt::nameText("V_KORVO_INI_CODIGO_DO_PC").size(), 81u);
    }
    // The globals are cleared again so later tests start without these values.
    rt::clearGlobals();
}

// Enciphering twice gives different bytes, the user name never shows in the output, and a wrong
// key, a one-bit change at the start, inside or at the last byte, a dropped last byte or empty
// input is refused.
TEST(StationFile, CipherDetectsTamperingAndWrongKey) {
    const std::string plain = *station::build(sample());
    const std::string data = rt::encipher(plain, kKey);
    ASSERT_EQ(rt::decipher(data, kKey), plain);
    EXPECT_NE(rt::encipher(plain, kKey), data) << "each enciphering uses a fresh nonce";
    EXPECT_EQ(data.find("postgres"), std::string::npos);
    EXPECT_FALSE(rt::decipher(data, "plum_vexa_trowe"));
    for (std::size_t pos : {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{40}, data.size() - 1}) {
        std::string bad = data;
        bad[pos] = static_cast<char>(bad[pos] ^ 0x01);
        EXPECT_FALSE(rt::decipher(bad, kKey)) << "byte " << pos;
    }
    EXPECT_FALSE(rt::decipher(data.substr(0, data.size() - 1), kKey));
    EXPECT_FALSE(rt::decipher("", kKey));
}

// The older cipher is its own inverse: applying it twice gives back the plain text.
TEST(StationFile, ReadsFilesWrittenWithTheOlderCipher) {
    rvz::testing::TempCwd cwd;
    const std::string plain = *station::build(sample());
    const std::string older = rt::legacyCipher(plain, kKey);
    EXPECT_NE(older, plain);
    EXPECT_EQ(rt::legacyCipher(older, kKey), plain);
    std::ofstream("korvo.ini", std::ios::binary) << older;
    // readFile recognises the older form on its own and reports it through olderCipher.
    const auto res = station::readFile("korvo.ini", kKey);
    ASSERT_EQ(res.status, station::ReadStatus::Ok);
    EXPECT_TRUE(res.olderCipher);
    EXPECT_EQ(res.record.senha, sample().senha);
    // Under another key the older cipher gives noise, which is refused.
    EXPECT_EQ(station::readFile("korvo.ini", "another_key").status, station::ReadStatus::Inconsistent);
}

// An existing 0644 file with other contents must end up holding only the new record with mode
// 0600, and no temporary file may remain next to it.
TEST(StationFile, WriterReplacesTheFileWholeAndOwnerOnly) {
    rvz::testing::TempCwd cwd;
    std::ofstream("korvo.ini") << "old contents";
    ::chmod("korvo.ini", 0644);
    ASSERT_TRUE(station::writeFile("korvo.ini", *station::build(sample()), kKey));
    struct stat st {};
    ASSERT_EQ(::stat("korvo.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(cwd.filesStartingWith("korvo.ini").size(), 1u) << "no temporary file left behind";
    EXPECT_EQ(testing::readFile("korvo.ini").find("old contents"), std::string::npos);
}

TEST(StationFile, LinksPlantedUnderItsNamesAreReplacedNeverWrittenThrough) {
    // A shared folder where someone left links under the file's name and
    // under the name older versions wrote the new file through.
    rvz::testing::TempCwd cwd;
    std::ofstream("alvo") << "authorized_keys";
    ::chmod("alvo", 0644);
    // Both the final name and the ".novo" name point at the same target before the write.
    for (const char* name : {"korvo.ini", "korvo.ini.novo"}) ::symlink("alvo", name);
    ASSERT_TRUE(station::writeFile("korvo.ini", *station::build(sample()), kKey));
    // The target keeps its contents and its 0644 mode, and korvo.ini becomes a regular 0600 file
    // that reads back correctly.
    EXPECT_EQ(testing::readFile("alvo"), "authorized_keys");
    struct stat st {};
    ASSERT_EQ(::lstat("korvo.ini", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "korvo.ini is a file again, not the link";
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(::stat("alvo", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644);
    EXPECT_EQ(station::readFile("korvo.ini", kKey).record.senha, sample().senha);
}

// Only the password slot (28-47) becomes spaces; the length and every other byte stay as they
// were.
TEST(StationFile, MaskedRecordHidesOnlyThePassword) {
    const std::string plain = *station::build(sample());
    const std::string masked = station::maskPassword(plain);
    EXPECT_EQ(masked.size(), plain.size());
    EXPECT_EQ(masked.find(sample().senha), std::string::npos);
    EXPECT_EQ(masked.substr(28, 20), std::string(20, ' '));
    EXPECT_EQ(masked.substr(0, 28), plain.substr(0, 28));
    EXPECT_EQ(masked.substr(48), plain.substr(48));
}

TEST(StationFile, LoaderFillsGlobalsAndToleratesAMissingFileForThisProgram) {
    rvz::testing::TempCwd cwd;
    rt::clearGlobals();
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
    rt::declareGlobal("VBARRALINUX", "/");
    // With no korvo.ini present, loading for this program succeeds and leaves blank globals padded
    // to their widths: one space for the type and 120 for the host.
    ASSERT_TRUE(KORVO_INI__DADOS_DO_KORVO_INI("I"));
    EXPECT_EQ(rt::nameText("V_KORVO_INI_TIPO_BD"), " ");
    EXPECT_EQ(rt::nameText("V_KORVO_INI_IP_BANCO_DADOS"), std::string(120, ' '));

    ASSERT_TRUE(station::writeFile("korvo.ini", *station::build(sample()), kKey));
    ASSERT_TRUE(KORVO_INI__DADOS_DO_KORVO_INI("I"));
    EXPECT_EQ(rt::nameText("V_KORVO_INI_TIPO_BD"), "P");
    EXPECT_EQ(rt::nameText("V_KORVO_INI_SENHA_ROOT_BD"), sample().senha);
    // The folder gains the trailing "/" from VBARRALINUX.
    EXPECT_EQ(rt::nameText("V_KORVO_INI_DIRETORIO"), "/opt/korvo/");
    EXPECT_EQ(rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"), "E");
    EXPECT_EQ(rt::nameText("V_KORVO_INI_ATUALIZACAOAUTOMATICAMANUAL"), "M");
    rt::clearGlobals();
}

// The child process renames the bad file and exits with code 1; the parent sees the rename because
// both share the folder.
TEST(StationFileDeathTest, UnreadableFileIsSetAsideWithTheAlertAndTheRunEnds) {
    rvz::testing::TempCwd cwd;
    std::ofstream("korvo.ini", std::ios::binary) << "not a station file at all";
    EXPECT_EXIT(
        {
            rvz::testing::MessageRecorder rec;
            rt::clearGlobals();
            rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
            KORVO_INI__DADOS_DO_KORVO_INI("I");
        },
        ::testing::ExitedWithCode(1), "Os Dados do Arquivo de Configuracao \"korvo.ini\", estao INCONSISTENTES !!! .*");
    EXPECT_TRUE(cwd.filesStartingWith("korvo.ini.inconsistente_").size() == 1u);
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "korvo.ini"));
}

// The station file says where the data goes and holds the password: one
// others can change is never read.  The menu of this program starts
// without database settings, the reason and its fix shown; an unattended
// run ends with status 1.  The file is left as it is.
TEST(StationFile, AFileOthersCanChangeIsToldAndNeverUsed) {
    rvz::testing::TempCwd cwd;
    ASSERT_TRUE(station::writeFile("korvo.ini", *station::build(sample()), kKey));
    ASSERT_EQ(::chmod("korvo.ini", 0666), 0);
    const std::string told =
        "O Arquivo de Configuracao \"korvo.ini\" nao pode ser usado: korvo.ini pode ser alterado por outros: chmod 600";
    // The 0666 mode alone makes the file unusable, even though its contents are valid.
    const station::ReadResult read = station::readFile("korvo.ini", kKey);
    EXPECT_EQ(read.status, station::ReadStatus::Unusable);
    EXPECT_EQ(read.reason, "korvo.ini pode ser alterado por outros: chmod 600");
    EXPECT_FALSE(station::usable("korvo.ini"));
    {
        rvz::testing::MessageRecorder rec;
        rt::clearGlobals();
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
        // Running as the menu program, loading still succeeds after a single alert, with blank
        // globals and the password left as 20 spaces.
        ASSERT_TRUE(KORVO_INI__DADOS_DO_KORVO_INI("I"));
        EXPECT_EQ(rec.alerts, std::vector<std::string>{told});
        EXPECT_EQ(rt::nameText("V_KORVO_INI_TIPO_BD"), " ");
        EXPECT_EQ(rt::nameText("V_KORVO_INI_SENHA_ROOT_BD"), std::string(20, ' '));
        rt::clearGlobals();
    }
    // With V_PARAM_RARUZIZU set to EXP, the same file ends the run with status 1.
    EXPECT_EXIT(
        {
            rvz::testing::MessageRecorder rec;
            rt::clearGlobals();
            rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
            rt::declareGlobal("V_PARAM_RARUZIZU", "EXP");
            KORVO_INI__DADOS_DO_KORVO_INI("I");
        },
        ::testing::ExitedWithCode(1), "nao pode ser usado: korvo.ini pode ser alterado por outros: chmod 600");
    struct stat st {};
    ASSERT_EQ(::stat("korvo.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "left as it is";
    // Unlike an unreadable file, a file others can change is never renamed aside.
    EXPECT_TRUE(cwd.filesStartingWith("korvo.ini.").empty());

    // Its owner's alone again, it is read.
    ASSERT_EQ(::chmod("korvo.ini", 0600), 0);
    EXPECT_TRUE(station::usable("korvo.ini"));
    EXPECT_EQ(station::readFile("korvo.ini", kKey).status, station::ReadStatus::Ok);
}

// A dated backup copy holding garbage makes the calculation return false and is renamed with the
// ".inconsistente_" suffix.
TEST(StationFile, UnreadableBackupCopyIsSetAsideAndReportedFalse) {
    rvz::testing::TempCwd cwd;
    std::ofstream("korvo__20221110_060841__.ini", std::ios::binary) << "garbage";
    station::Record r;
    EXPECT_FALSE(KORVO_INI__CALCULA_VARIAVEIS(r, "A", std::nullopt, "korvo__20221110_060841__.ini"));
    EXPECT_EQ(cwd.filesStartingWith("korvo__20221110_060841__.ini.inconsistente_").size(), 1u);
}

}  // namespace
}  // namespace rvz
