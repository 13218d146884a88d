// Values on their way from DBF files to the servers and back, through the
// real export and import: numbers wider than a double, the binary and
// floating field types, files other programs wrote (asterisk-filled
// numbers, DBT memos), damaged files, a file turned into a pipe and an
// awkward file name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "dbadmin/export_lock.h"
#include "dbadmin/import_copy.h"
#include "dbadmin/import_names.h"
#include "export_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put32(std::string& b, std::size_t at, std::uint64_t v, int n = 4) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A Visual FoxPro table (version 0x30, the 263-byte back-link in the
// header) with F, I, Y and B fields, every byte laid out here.
struct FoxRow {
    std::string f;   // F(12,3) as stored
    std::int32_t i;  // I
    std::int64_t y;  // Y, ten-thousandths
    double b;        // B(8,2)
};

void writeFoxTable(const std::string& path, const std::vector<FoxRow>& rows) {
    struct Def {
        const char* name;
        char type;
        int len, dec;
    } defs[] = {
        {"C001", 'C', 4, 0}, {"VALF", 'F', 12, 3}, {"VALI", 'I', 4, 0}, {"VALY", 'Y', 8, 4}, {"VALB", 'B', 8, 2}};
    const int recLen = 1 + 4 + 12 + 4 + 8 + 8;
    const std::size_t headerLen = 32 + 32 * std::size(defs) + 1 + 263;
    std::string out(32, '\0');
    out[0] = 0x30;
    out[1] = 124;
    out[2] = 3;
    out[3] = 9;
    put32(out, 4, rows.size());
    out[8] = static_cast<char>(headerLen & 0xFF);
    out[9] = static_cast<char>(headerLen >> 8);
    out[10] = static_cast<char>(recLen);
    int offset = 1;
    for (const Def& d : defs) {
        std::string desc(32, '\0');
        std::memcpy(desc.data(), d.name, std::strlen(d.name));
        desc[11] = d.type;
        put32(desc, 12, static_cast<std::uint64_t>(offset));
        desc[16] = static_cast<char>(d.len);
        desc[17] = static_cast<char>(d.dec);
        out += desc;
        offset += d.len;
    }
    out += '\x0D';
    out += std::string(263, '\0');
    int n = 0;
    for (const FoxRow& r : rows) {
        std::string rec(static_cast<std::size_t>(recLen), '\0');
        rec[0] = ' ';
        const std::string key = "R" + std::to_string(++n);
        rec.replace(1, 4, key + std::string(4 - key.size(), ' '));
        rec.replace(5, 12, std::string(12 - r.f.size(), ' ') + r.f);
        put32(rec, 17, static_cast<std::uint32_t>(r.i));
        put32(rec, 21, static_cast<std::uint64_t>(r.y), 8);
        std::uint64_t bits;
        std::memcpy(&bits, &r.b, 8);
        put32(rec, 29, bits, 8);
        out += rec;
    }
    out += '\x1A';
    writeBytes(path, out);
}

class ExportValuesDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-values", {"m981_dbf", "m982_dbf", "m983_dbf", "m984_dbf", "m985_dbf", "m986_dbf",
                                      "m987_dbf", "m003_dbf", "m988_dbf", "m989_dbf", "m990_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
        dir_ = scratchFolder().string();
    }

    // Imports a table back into "<stem>.dbf" here.
    ImportOutcome importBack(const std::string& table, const ImportHooks& hooks = {}) {
        const std::optional<ImportNames> names = importNames(table);
        EXPECT_TRUE(names.has_value());
        return importTableToDbf(*names, main_, hooks);
    }

    // The fields of a DBF file as "NAME T(len,dec)".
    static std::vector<std::string> shapeOf(const std::string& file) {
        std::vector<std::string> out;
        rt::OpenInfo info;
        info.name = file;
        info.area = rt::workAreas().freeArea();
        info.readOnly = true;
        EXPECT_TRUE(rt::workAreas().use(info)) << file;
        if (rt::WorkArea* w = rt::workAreas().area(info.area)) {
            for (const rt::FieldInfo& f : w->fields())
                out.push_back(f.name + " " + f.type + "(" + std::to_string(f.len) + "," + std::to_string(f.dec) + ")");
            rt::workAreas().close(info.area);
        }
        return out;
    }

    // The values of one field of a DBF file, in record order.
    static std::vector<rt::Value> fieldValues(const std::string& file, const std::string& field) {
        std::vector<rt::Value> out;
        const rvz::testing::dbf::OpenedDbf dbf(file);
        EXPECT_TRUE(dbf.area()) << file;
        rt::WorkArea* w = dbf.area();
        if (!w) return out;
        const int pos = w->fieldPos(field);
        for (w->goTop(); !w->eof(); w->skip(1)) out.push_back(w->getValue(pos));
        return out;
    }

    static std::vector<std::string> fieldTexts(const std::string& file, const std::string& field, int len, int dec) {
        std::vector<std::string> out;
        for (const rt::Value& v : fieldValues(file, field)) out.push_back(rt::ALLTRIM(SR_VAL2CHAR(v, len, dec)));
        return out;
    }

    std::string dir_;
};

// Decimals of 16 and more significant digits reach the server as the file
// holds them and come back into the DBF unchanged, on both servers.
TEST_P(ExportValuesDb, WideDecimalsArriveDigitForDigitAndComeBack) {
    const std::vector<std::vector<std::string>> values = {
        {"A", "99999999999999.990", "99999999999999999999", "4503599627370497.5"},
        {"B", "-12345678901234.560", "-9999999999999999999", "-0.1"},
        {"C", "0.001", "1", "1234567890123456.7"},
    };
    DbfWriter w;
    w.field("C001", 'C', 1).field("V3", 'N', 20, 3).field("V0", 'N', 20, 0).field("V1", 'N', 20, 1);
    for (const auto& r : values) w.record(r);
    w.write(dir_ + "/m981.dbf");

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.rowsCopied, 3);
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(columnText("m981_dbf", "v3"),
              (std::vector<std::string>{"99999999999999.990", "-12345678901234.560", "0.001"}));
    EXPECT_EQ(columnText("m981_dbf", "v0"),
              (std::vector<std::string>{"99999999999999999999", "-9999999999999999999", "1"}));
    EXPECT_EQ(columnText("m981_dbf", "v1"),
              (std::vector<std::string>{"4503599627370497.5", "-0.1", "1234567890123456.7"}));

    const std::string original = rvz::testing::readFile(dir_ + "/m981.dbf");
    std::filesystem::rename(dir_ + "/m981.dbf", dir_ + "/orig.dbf");
    const ImportOutcome back = importBack("m981_dbf");
    ASSERT_TRUE(back.ok) << back.problem;
    for (const char* f : {"V3", "V0", "V1"}) {
        const int dec = f[1] - '0';
        EXPECT_EQ(fieldTexts("m981.dbf", f, 20, dec), fieldTexts("orig.dbf", f, 20, dec)) << f;
    }
}

// F, I, Y and B fields get columns that hold their values exactly, and the
// values come back from the import as they were.
TEST_P(ExportValuesDb, FloatIntegerCurrencyAndDoubleFieldsRoundTrip) {
    const std::vector<FoxRow> rows = {
        {"1234.567", 2147483647, INT64_MAX, 0.1},
        {"-0.001", -2147483647 - 1, -123456789012345678LL, -1234.5678},
        {"", 0, 0, 0.0},
        {"99999999.999", 7, 10000, 2.5e-7},
    };
    writeFoxTable(dir_ + "/m982.dbf", rows);

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesFailed, 0) << errorsText();
    EXPECT_EQ(r.rowsCopied, 4) << errorsText();
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    // (A zero goes in as NULL, as for every numeric column of the driver.)
    EXPECT_EQ(columnText("m982_dbf", "valf"), (std::vector<std::string>{"1234.567", "-0.001", "", "99999999.999"}));
    EXPECT_EQ(columnText("m982_dbf", "vali"), (std::vector<std::string>{"2147483647", "-2147483648", "", "7"}));
    EXPECT_EQ(columnText("m982_dbf", "valy"),
              (std::vector<std::string>{"922337203685477.5807", "-12345678901234.5678", "", "1.0000"}));
    // A double column answers with its own shortest text: every value is the
    // same double as the file's.
    const std::vector<std::string> doubles = columnText("m982_dbf", "valb");
    ASSERT_EQ(doubles.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(std::strtod(doubles[i].c_str(), nullptr), rows[i].b) << doubles[i];

    std::filesystem::rename(dir_ + "/m982.dbf", dir_ + "/orig.dbf");
    const ImportOutcome back = importBack("m982_dbf");
    ASSERT_TRUE(back.ok) << back.problem;
    const auto same = [&](const char* field) {
        const std::vector<rt::Value> a = fieldValues("orig.dbf", field), b = fieldValues("m982.dbf", field);
        ASSERT_EQ(a.size(), b.size()) << field;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].num(), b[i].num()) << field << " row " << i + 1;
            EXPECT_EQ(SR_VAL2CHAR(a[i], 30, 4), SR_VAL2CHAR(b[i], 30, 4)) << field << " row " << i + 1;
        }
    };
    for (const char* f : {"VALF", "VALI", "VALY", "VALB"}) same(f);
}

// A file shaped like the public data sets other xBase programs write: DBT
// memos and numeric fields that overflowed into asterisks.  Every row is
// exported; the asterisks read as an empty number.
TEST_P(ExportValuesDb, AsteriskNumbersOfOtherWritersExportAsEmptyNumbers) {
    DbfWriter w;
    w.field("C001", 'C', 6).field("POP", 'N', 8, 0).field("AREA", 'N', 8, 2).field("OBS", 'M', 10);
    w.record({"SP", "12345678", "1521.11", "capital\r\ncom acento \xE9"});
    w.record({"XX", "********", "*****.**", ""});
    w.record({"RJ", "6748000", "********", std::string(900, 'm')});
    w.write(dir_ + "/m983.dbf");

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.rowsCopied, 3);
    EXPECT_EQ(r.rowsRefused, 0);
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(joinedRows("SELECT c001, pop, area FROM m983_dbf ORDER BY sr_recno"),
              (std::vector<std::string>{"SP|12345678|1521.11", "XX|0|0.00", "RJ|6748000|0.00"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM m983_dbf WHERE obs LIKE 'capital%'"), 1);
}

// Damaged files: a file that cannot be opened is named with the reader's
// reason on the screen and in the driver's log; a damaged value refuses
// its row only; a file cut inside its last record exports the complete
// records and refuses the cut one.
TEST_P(ExportValuesDb, DamagedFilesAreToldWithTheReadersReason) {
    DbfWriter good;
    good.field("C001", 'C', 3).field("N1", 'N', 5, 0).field("D1", 'D', 8);
    good.record({"AAA", "1", "20240101"}).record({"BBB", "2", "20240102"}).record({"CCC", "3", "20240103"});
    good.write(dir_ + "/m984.dbf");
    std::string bytes = rvz::testing::readFile(dir_ + "/m984.dbf");
    put32(bytes, 4, 1000);  // record count far past the end of the file
    writeBytes(dir_ + "/m984.dbf", bytes);

    DbfWriter values;
    values.field("C001", 'C', 3).field("N1", 'N', 5, 0).field("D1", 'D', 8);
    values.record({"AAA", "1", "20240101"}).record({"BAD", "1x", "20240102"}).record({"DAT", "3", "20241399"});
    values.record({"OK", "4", "20240104"});
    values.write(dir_ + "/m985.dbf");

    good.write(dir_ + "/m986.dbf");
    bytes = rvz::testing::readFile(dir_ + "/m986.dbf");
    bytes.resize(bytes.size() - 1 - 6);  // no end marker, record 3 cut after 10 of its 17 bytes
    writeBytes(dir_ + "/m986.dbf", bytes);

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesFailed, 1);
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_FALSE(SR_EXISTTABLE("m984_dbf"));
    const std::string log = sqlErrorLog();
    EXPECT_NE(log.find("Nao Conseguiu Abrir o Arquivo m984.dbf: corrupt table m984.dbf: record count 1000 runs past "
                       "the end of the file"),
              std::string::npos)
        << log;

    EXPECT_EQ(joinedRows("SELECT c001 FROM m985_dbf ORDER BY sr_recno"), (std::vector<std::string>{"AAA", "OK"}));
    EXPECT_EQ(joinedRows("SELECT c001 FROM m986_dbf ORDER BY sr_recno"), (std::vector<std::string>{"AAA", "BBB"}));
    EXPECT_EQ(r.rowsRefused, 3);
    const std::string report = rvz::testing::readFile(dir_ + "/" + r.reportFile);
    EXPECT_NE(report.find("-> Arquivo.: m986.dbf"), std::string::npos) << report;
    // The report lists the file it could not read, with the reader's
    // reason, and each refused row with the kind of refusal.
    EXPECT_NE(report.find("Arquivos Nao Exportados, com erro\r\n" + std::string(42, '-') +
                          "\r\nNao Conseguiu Abrir o Arquivo m984.dbf: corrupt table m984.dbf: record count 1000"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(rvz::testing::reportRowWithoutKey(3) + "   Motivo.: registro incompleto no fim do arquivo"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(rvz::testing::reportRowWithoutKey(2) + "   Motivo.: registro danificado: "),
              std::string::npos)
        << report;
}

// A file name holding a double quote makes a table that opens like any
// other.
TEST_P(ExportValuesDb, FileNameWithADoubleQuoteIsCreatedAndOpened) {
    const std::string table = "m\" x_dbf";
    dropAtEnd(table);
    drop(table);
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).record({"TWO"}).write(dir_ + "/m\" x.dbf");
    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesExported, 1) << errorsText();
    EXPECT_EQ(r.rowsCopied, 2) << errorsText();
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(joinedRows("SELECT c001 FROM " + SR_DBQUALIFY(table, conn().nSystemID) + " ORDER BY sr_recno"),
              (std::vector<std::string>{"ONE", "TWO"}));
}

// A file name with control characters names no table and would break the
// lines of every message that quotes it: the file is refused as one that
// cannot be read, its name shown escaped, and the others go on.
TEST_P(ExportValuesDb, FileNameWithControlCharactersIsRefusedLikeAnUnreadableFile) {
    dropAtEnd("m987_dbf");
    drop("m987_dbf");
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).write(dir_ + "/m\n\t1.dbf");
    DbfWriter().field("C001", 'C', 3).record({"TWO"}).write(dir_ + "/m987.dbf");
    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesFailed, 1);
    EXPECT_EQ(r.filesExported, 1) << errorsText();
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_FALSE(SR_EXISTTABLE("m\n\t1_dbf"));
    EXPECT_EQ(joinedRows("SELECT c001 FROM m987_dbf"), (std::vector<std::string>{"TWO"}));
    const std::string log = sqlErrorLog();
    EXPECT_NE(log.find("Nao Conseguiu Abrir o Arquivo m\\n\\t1.dbf: nome com caracteres de controle"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("m\n"), std::string::npos) << "no line of the log is broken by the name";
}

// A file turned into a pipe after the folder was listed (in a folder others
// can write): opening it for reading would wait for a writer that never
// comes, while the run holds the database's lock.  It is refused as a file
// that cannot be read, with the reason, the others go on, the run ends and
// the lock is let go.
TEST_P(ExportValuesDb, AFileTurnedIntoAPipeDuringTheRunIsRefusedAndTheRunEnds) {
    DbfWriter().field("C001", 'C', 3).record({"ONE"}).write(dir_ + "/m981.dbf");
    DbfWriter().field("C001", 'C', 3).record({"TWO"}).write(dir_ + "/m982.dbf");
    const std::string pipe = dir_ + "/m982.dbf";
    ExportCopyOptions o;
    o.beforeFile = [&](const std::string& file) {
        if (file != "m982.dbf") return;
        std::filesystem::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    };
    // Should the open wait on the pipe, a writer comes after ten seconds and
    // goes again, so that the test fails instead of hanging.
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescue([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!done) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                rescued = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const ExportResult r = exportarArquivos("S", o);
    done = true;
    rescue.join();
    EXPECT_FALSE(rescued) << "the export waited on the pipe";
    EXPECT_EQ(r.filesFailed, 1);
    EXPECT_EQ(r.filesExported, 1) << errorsText();
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_EQ(joinedRows("SELECT c001 FROM m981_dbf"), (std::vector<std::string>{"ONE"}));
    EXPECT_FALSE(SR_EXISTTABLE("m982_dbf"));
    const std::string log = sqlErrorLog();
    EXPECT_NE(log.find("Nao Conseguiu Abrir o Arquivo m982.dbf: cannot open table m982.dbf: it is not a regular "
                       "file (a pipe)"),
              std::string::npos)
        << log;
    // Another session can take the run's lock: the run let it go.
    const int other = connect();
    ASSERT_GT(other, 0);
    {
        const ExportRunLock lock(other);
        EXPECT_TRUE(lock.held());
    }
    SR_ENDCONNECTION(other);
    SR_SETACTIVECONNECTION(main_);
}

// Columns no DBF numeric field takes as declared: the import writes the
// widest field that holds every value exactly, or refuses the table naming
// the value, and the older file stays.
TEST_P(ExportValuesDb, ImportFitsWideAndDoubleColumnsOrRefusesTheTable) {
    DbfWriter()
        .field("C001", 'C', 3)
        .field("V", 'N', 20, 2)
        .field("D", 'N', 10, 2)
        .record({"A", "1.5", "0.25"})
        .record({"B", "-22.25", "-1.5"})
        .record({"C", "", ""})
        .write(dir_ + "/m984.dbf");
    ASSERT_EQ(exportarArquivos("S").exitStatus(), export_status::Complete) << errorsText();
    std::filesystem::remove(dir_ + "/m984.dbf");
    exec(isPg() ? "ALTER TABLE m984_dbf ALTER COLUMN v TYPE numeric(24,15), ALTER COLUMN d TYPE double precision"
                : "ALTER TABLE m984_dbf MODIFY v DECIMAL(24,15), MODIFY d DOUBLE");

    const ImportOutcome fits = importBack("m984_dbf");
    ASSERT_TRUE(fits.ok) << fits.problem;
    rt::OpenInfo info;
    info.name = "m984.dbf";
    info.area = rt::workAreas().freeArea();
    ASSERT_TRUE(rt::workAreas().use(info));
    const std::vector<rt::FieldInfo> shape = rt::workAreas().area(info.area)->fields();
    rt::workAreas().close(info.area);
    EXPECT_EQ(shape[1].len, 20);
    EXPECT_EQ(shape[1].dec, 15);  // "-22" leaves 16 places: the column's 15 decimals
    EXPECT_EQ(shape[2].len, 20);
    EXPECT_EQ(fieldTexts("m984.dbf", "V", 20, 2), (std::vector<std::string>{"1.50", "-22.25", "0.00"}));
    EXPECT_EQ(fieldTexts("m984.dbf", "D", 20, 2), (std::vector<std::string>{"0.25", "-1.50", "0.00"}));

    // A value with more digits than any numeric field holds, named with
    // the record number the table gives its row.
    const std::string before = rvz::testing::readFile(dir_ + "/m984.dbf");
    const std::string recno = std::to_string(count("SELECT sr_recno FROM m984_dbf WHERE c001 = 'B'"));
    exec("UPDATE m984_dbf SET d = 1.0 / 3.0 WHERE c001 = 'B'");
    const ImportOutcome third = importBack("m984_dbf");
    EXPECT_FALSE(third.ok);
    EXPECT_NE(third.problem.find("Nenhum campo numerico DBF guarda exatamente a coluna D: registro " + recno +
                                 ", 0.333333333333333"),
              std::string::npos)
        << third.problem;
    exec("UPDATE m984_dbf SET d = 0, v = 123456789.123456789012345 WHERE c001 = 'B'");
    const ImportOutcome wide = importBack("m984_dbf");
    EXPECT_FALSE(wide.ok);
    EXPECT_NE(wide.problem.find("coluna V: registro " + recno + ", 123456789.123456789012345"), std::string::npos)
        << wide.problem;
    EXPECT_EQ(rvz::testing::readFile(dir_ + "/m984.dbf"), before);
}

// The keys of the current area in its controlling order, then where each
// probe seeks to (exact, then soft): "found <key>", "not found <key>" or
// "... <eof>".
std::vector<std::string> orderAndSeeks(const std::vector<std::string>& probes) {
    std::vector<std::string> out;
    auto here = [] { return rt::isEof() ? std::string("<eof>") : rt::RTRIM(rt::fieldGetByName("C001").str()); };
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) out.push_back(here());
    for (const std::string& p : probes)
        for (const bool soft : {false, true}) {
            const bool found = rt::dbSeek(rt::Value(p), soft);
            out.push_back(p + (soft ? " soft: " : ": ") + (found ? "found " : "not found ") + here());
        }
    return out;
}

// Keys that differ only by case or accent are different keys, as in the
// DBF index: every row goes in, and the table's order and seeks on it are
// the DBF index's.
TEST_P(ExportValuesDb, KeysDifferingByCaseOrAccentStayApartAndSortAndSeekAsInTheDbf) {
    const std::vector<std::string> keys = {"ab", "Ab", "AB", "e", "E", "\xE9", "\xC9", "b"};
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 40).field("C200", 'M', 10);
    for (const std::string& k : keys) w.record({k, "G01", "texto", ""});
    w.write(dir_ + "/m003.dbf");
    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(r.rowsRefused, 0) << "keys the DBF tells apart were taken for duplicates";
    EXPECT_EQ(count("SELECT COUNT(DISTINCT c001) FROM m003_dbf"), 8);

    const std::vector<std::string> probes = {"ab", "aB", "AB", "E", "\xE9", "\xC9", "A", "c"};
    std::vector<std::string> dbf, sql;
    {
        ASSERT_TRUE(rt::dbUseArea(true, "", dir_ + "/m003.dbf", "DB", false, false));
        rt::OrderCreateInfo info;
        info.bag = dir_ + "/c001.ntx";
        info.keyText = "C001";
        ASSERT_TRUE(rt::currentArea()->orderCreate(info));
        dbf = orderAndSeeks(probes);
    }
    {
        ASSERT_NE(openOnConnection(main_, "m003_dbf", "SQ"), nullptr);
        ASSERT_TRUE(rt::workAreas().select("SQ"));
        rt::OrderCreateInfo info;
        info.bag = "m003_dbf_x";
        info.tag = "09";
        info.keyText = "C001";
        ASSERT_TRUE(rt::currentArea()->orderCreate(info)) << errorsText();
        sql = orderAndSeeks(probes);
    }
    // The DBF index sorts by the bytes.
    ASSERT_GE(dbf.size(), keys.size());
    EXPECT_EQ(std::vector<std::string>(dbf.begin(), dbf.begin() + 8),
              (std::vector<std::string>{"AB", "Ab", "E", "ab", "b", "e", "\xC9", "\xE9"}));
    EXPECT_EQ(sql, dbf);
}

// Date-and-time (T) fields keep their milliseconds on the server, through
// the bulk load and row by row, and read back through the work area.
TEST_P(ExportValuesDb, DateTimeFieldsKeepTheirMilliseconds) {
    const std::vector<rt::Timestamp> stamps = {rt::STOT("20230102010000001"), rt::STOT("19991231235959999"),
                                               rt::STOT("20240229120000500"), rt::Timestamp{}};
    DbfWriter w;
    w.field("C001", 'C', 3).field("C003", 'T', 8);
    for (std::size_t i = 0; i < stamps.size(); ++i)
        w.record({"R" + std::to_string(i + 1), testing::dbf::timestampField(stamps[i])});
    w.write(dir_ + "/m987.dbf");

    for (const int batchRows : {500, 1}) {
        SCOPED_TRACE(batchRows == 1 ? "one row at a time" : "bulk load");
        ExportCopyOptions o;
        o.batchRows = batchRows;
        ASSERT_EQ(exportarArquivos("S", o).exitStatus(), export_status::Complete) << errorsText() << sqlErrorLog();
        const std::string text = isPg() ? "c003::text" : "CAST(c003 AS CHAR)";
        EXPECT_EQ(joinedRows("SELECT " + text + " FROM m987_dbf WHERE sr_recno < 4 ORDER BY sr_recno"),
                  (std::vector<std::string>{"2023-01-02 01:00:00.001", "1999-12-31 23:59:59.999",
                                            "2024-02-29 12:00:00.5" + std::string(isPg() ? "" : "00")}));
        rt::WorkArea* back = openOnConnection(main_, "m987_dbf", "TS");
        ASSERT_NE(back, nullptr);
        const int pos = back->fieldPos("C003");
        std::size_t i = 0;
        for (back->goTop(); !back->eof() && i < stamps.size(); back->skip(1), ++i) {
            const rt::Value v = back->getValue(pos);
            ASSERT_TRUE(v.isTimestamp()) << i;
            EXPECT_EQ(v.timestamp().julian, stamps[i].julian) << i;
            EXPECT_EQ(v.timestamp().millis, stamps[i].millis) << i;
        }
        EXPECT_EQ(i, stamps.size());
        rt::workAreas().closeAll();
    }
}

// A number one character wider than its field (a file's 889.5 in N(5,2),
// stored as 889.50; numeric(3,0) holding -100 after an update on the
// server) widens that field just enough on the way back, and the import
// says so; the older file is replaced only by one that holds every value
// exactly.  With every value fitting again the fields keep their size.
TEST_P(ExportValuesDb, ImportWidensAFieldJustEnoughForAValueWiderThanIt) {
    DbfWriter()
        .field("C001", 'C', 1)
        .field("PRECO", 'N', 5, 2)
        .field("QTD", 'N', 3, 0)
        .field("VALOR", 'N', 5, 2)
        .record({"A", "889.5", " 12", "-9.99"})
        .record({"B", "-9.99", "999", "99.99"})
        .record({"C", " 1.25", "-99", " 0.01"})
        .write(dir_ + "/m990.dbf");
    ASSERT_EQ(exportarArquivos("S").exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(columnText("m990_dbf", "preco"), (std::vector<std::string>{"889.50", "-9.99", "1.25"}));
    std::filesystem::remove(dir_ + "/m990.dbf");
    exec("UPDATE m990_dbf SET qtd = -100 WHERE c001 = 'C'");
    const std::string recA = std::to_string(count("SELECT sr_recno FROM m990_dbf WHERE c001 = 'A'"));
    const std::string recC = std::to_string(count("SELECT sr_recno FROM m990_dbf WHERE c001 = 'C'"));

    const ImportOutcome back = importBack("m990_dbf");
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_EQ(back.rows, 3);
    EXPECT_EQ(back.widened,
              (std::vector<std::string>{
                  "Campo PRECO (5,2) aumentado para (6,2) na tabela m990_DBF: registro " + recA + ", 889.50",
                  "Campo QTD (3,0) aumentado para (4,0) na tabela m990_DBF: registro " + recC + ", -100"}));
    EXPECT_EQ(shapeOf("m990.dbf"),
              (std::vector<std::string>{"C001 C(1,0)", "PRECO N(6,2)", "QTD N(4,0)", "VALOR N(5,2)"}));
    EXPECT_EQ(fieldTexts("m990.dbf", "PRECO", 6, 2), (std::vector<std::string>{"889.50", "-9.99", "1.25"}));
    EXPECT_EQ(fieldTexts("m990.dbf", "QTD", 4, 0), (std::vector<std::string>{"12", "999", "-100"}));
    EXPECT_EQ(fieldTexts("m990.dbf", "VALOR", 5, 2), (std::vector<std::string>{"-9.99", "99.99", "0.01"}));
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());

    exec("UPDATE m990_dbf SET preco = 88.5 WHERE c001 = 'A'");
    exec("UPDATE m990_dbf SET qtd = -99 WHERE c001 = 'C'");
    const ImportOutcome fits = importBack("m990_dbf");
    ASSERT_TRUE(fits.ok) << fits.problem;
    EXPECT_TRUE(fits.widened.empty());
    EXPECT_EQ(shapeOf("m990.dbf"),
              (std::vector<std::string>{"C001 C(1,0)", "PRECO N(5,2)", "QTD N(3,0)", "VALOR N(5,2)"}));
    EXPECT_EQ(fieldTexts("m990.dbf", "PRECO", 5, 2), (std::vector<std::string>{"88.50", "-9.99", "1.25"}));
}

// The import reads only the columns it writes: the computed key columns
// the driver keeps beside a table's fields (INDKEY_nnn, INDFOR_nnn) stay on
// the server.
TEST_P(ExportValuesDb, ImportReadsOnlyTheColumnsItWrites) {
    DbfWriter()
        .field("C001", 'C', 2)
        .field("V", 'N', 5, 1)
        .record({"A", "1.5"})
        .record({"B", "-2.5"})
        .write(dir_ + "/m988.dbf");
    ASSERT_EQ(exportarArquivos("S").exitStatus(), export_status::Complete) << errorsText();
    std::filesystem::rename(dir_ + "/m988.dbf", dir_ + "/orig.dbf");
    exec(isPg() ? "ALTER TABLE m988_dbf ADD COLUMN indkey_001 VARCHAR(200), ADD COLUMN indfor_001 CHAR(1)"
                : "ALTER TABLE m988_dbf ADD indkey_001 VARCHAR(200), ADD indfor_001 CHAR(1)");
    exec("UPDATE m988_dbf SET indkey_001 = 'chave calculada', indfor_001 = 'T'");

    std::string statement;
    ImportHooks hooks;
    hooks.beforeRow = [&](std::int64_t n) {
        if (n == 1) statement = rt::UPPER(SR_GETCNN(main_)->cLastComm);
    };
    const ImportOutcome back = importBack("m988_dbf", hooks);
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_NE(statement.find("C001"), std::string::npos) << statement;
    EXPECT_NE(statement.find("SR_RECNO"), std::string::npos) << statement;
    EXPECT_EQ(statement.find("INDKEY_"), std::string::npos) << statement;
    EXPECT_EQ(statement.find("INDFOR_"), std::string::npos) << statement;
    EXPECT_EQ(statement.find("A.*"), std::string::npos) << statement;
    EXPECT_EQ(shapeOf("m988.dbf"), shapeOf("orig.dbf"));
    EXPECT_EQ(fieldTexts("m988.dbf", "V", 5, 1), (std::vector<std::string>{"1.5", "-2.5"}));
}

// A T field goes through the export into a timestamp column and comes back
// through the import as the same 8 bytes (day number, milliseconds): exact
// to the millisecond.
TEST_P(ExportValuesDb, DateTimeFieldsComeBackByteForByte) {
    DbfWriter()
        .field("C001", 'C', 1)
        .field("STAMP", 'T', 8)
        .record({"A", testing::dbf::timestampField(rt::STOT("20230102010000001"))})
        .record({"B", testing::dbf::timestampField(rt::STOT("20001231235959999"))})
        .record({"C", testing::dbf::timestampField(rt::Timestamp{})})
        .write(dir_ + "/m989.dbf");
    ASSERT_EQ(exportarArquivos("S").exitStatus(), export_status::Complete) << errorsText();
    EXPECT_EQ(columnText("m989_dbf", "stamp"),
              (std::vector<std::string>{"2023-01-02 01:00:00.001", "2000-12-31 23:59:59.999", ""}));

    std::filesystem::rename(dir_ + "/m989.dbf", dir_ + "/orig.dbf");
    const ImportOutcome back = importBack("m989_dbf");
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_EQ(shapeOf("m989.dbf"), (std::vector<std::string>{"C001 C(1,0)", "STAMP T(8,0)"}));
    // The records, flag and fields, byte for byte after the same header length.
    const std::size_t headerLen = 32 + 2 * 32 + 1;
    const std::string before = rvz::testing::readFile(dir_ + "/orig.dbf");
    const std::string after = rvz::testing::readFile(dir_ + "/m989.dbf");
    ASSERT_GT(after.size(), headerLen);
    EXPECT_EQ(after.substr(headerLen), before.substr(headerLen));
}

RVZ_INSTANTIATE_SERVERS(ExportValuesDb);

}  // namespace
}  // namespace rvz
