// What the export takes from a file's own structure, against both servers:
// a Visual FoxPro table (binary memo pointers into an FPT file, integer,
// currency, date-time and double fields) arrives row for row and memo for
// memo, inside the catalogue and outside it; files whose format the reader
// does not take are refused as not supported, naming the type or version,
// and the run goes on with the others.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export.h"
#include "export_fixture.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string le(std::uint64_t v, int n) {
    std::string b(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A Visual FoxPro table as that program writes it: version 0x30, field
// offsets in the descriptors, the 263-byte back-link after the
// terminator, memo fields 4 bytes wide holding binary block numbers of an
// FPT file (64-byte blocks, each memo behind its type and length).  A
// memo cell gives the memo's text ("" = no memo); every other cell gives
// the field's bytes as stored.
class FoxTable {
public:
    struct Field {
        std::string name;
        char type;
        int len, dec;
    };
    explicit FoxTable(std::vector<Field> fields) : fields_(std::move(fields)) {}
    FoxTable& record(std::vector<std::string> cells) {
        rows_.push_back(std::move(cells));
        return *this;
    }

    // Writes <stem>.dbf and <stem>.fpt.
    void write(const std::string& stem) const {
        constexpr std::uint32_t kBlock = 64;
        std::string fpt(512, '\0');
        int recLen = 1;
        for (const Field& f : fields_) recLen += f.len;
        const std::size_t headerLen = 32 + 32 * fields_.size() + 1 + 263;
        std::string dbf(32, '\0');
        dbf[0] = 0x30;
        dbf[1] = 124;
        dbf[2] = 3;
        dbf[3] = 9;
        dbf.replace(4, 4, le(rows_.size(), 4));
        dbf.replace(8, 2, le(headerLen, 2));
        dbf.replace(10, 2, le(static_cast<std::uint64_t>(recLen), 2));
        dbf[28] = 0x02;  // table flags: has a memo file
        int offset = 1;
        for (const Field& f : fields_) {
            std::string d(32, '\0');
            std::memcpy(d.data(), f.name.data(), f.name.size());
            d[11] = f.type;
            d.replace(12, 4, le(static_cast<std::uint64_t>(offset), 4));
            d[16] = static_cast<char>(f.len);
            d[17] = static_cast<char>(f.dec);
            dbf += d;
            offset += f.len;
        }
        dbf += '\x0D';
        dbf += std::string(263, '\0');
        for (const auto& row : rows_) {
            dbf += ' ';
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                const Field& f = fields_[i];
                if (f.type != 'M') {
                    std::string cell = row[i];
                    cell.resize(static_cast<std::size_t>(f.len), ' ');
                    dbf += cell;
                    continue;
                }
                if (row[i].empty()) {
                    dbf += le(0, 4);
                    continue;
                }
                const auto block = static_cast<std::uint32_t>(fpt.size() / kBlock);
                dbf += le(block, 4);
                fpt += be32(1) + be32(static_cast<std::uint32_t>(row[i].size())) + row[i];
                fpt.resize((fpt.size() + kBlock - 1) / kBlock * kBlock, '\0');
            }
        }
        dbf += '\x1A';
        fpt.replace(0, 4, be32(static_cast<std::uint32_t>(fpt.size() / kBlock)));
        fpt[6] = 0;
        fpt[7] = static_cast<char>(kBlock);
        writeBytes(stem + ".dbf", dbf);
        writeBytes(stem + ".fpt", fpt);
    }

private:
    std::vector<Field> fields_;
    std::vector<std::vector<std::string>> rows_;
};

// Julian day and milliseconds of a date-time field.
std::string stamp(std::int32_t julian, std::int32_t millis) {
    return le(static_cast<std::uint32_t>(julian), 4) + le(static_cast<std::uint32_t>(millis), 4);
}

class ExportFileStructureDb : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-structure", {"m002_dbf", "m990_dbf", "m991_dbf", "m992_dbf", "m993_dbf", "m994_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
        dir_ = scratchFolder().string();
    }

    std::string dir_;
};

// The memos of a Visual FoxPro file are 4 bytes wide: the size of their
// block pointers, not a request for an XML column.  Every memo, plain text
// of every shape, arrives as the file holds it, in a table of the
// catalogue (GR, keyed by C005) and in one outside it.
TEST_P(ExportFileStructureDb, VisualFoxProMemosArriveExactlyInsideAndOutsideTheCatalogue) {
    const std::string longMemo = [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += static_cast<char>(i % 11 == 10 ? '\xE7' : 'a' + i % 26);
        return s;
    }();
    const std::vector<std::string> memos = {"texto simples, nada de XML <a", "linha 1\r\nlinha 2 \xE9\xE3 ", "",
                                            longMemo, "  <b>negrito</b> &amp; "};
    const std::vector<FoxTable::Field> fields = {{"C005", 'C', 3, 0},  {"C006", 'C', 30, 0}, {"OBS", 'M', 4, 0},
                                                 {"QTD", 'I', 4, 0},   {"PRECO", 'Y', 8, 4}, {"MOMENTO", 'T', 8, 0},
                                                 {"DIA", 'D', 8, 0},   {"ATIVO", 'L', 1, 0}, {"NOTA", 'M', 4, 0},
                                                 {"VALOR", 'N', 9, 2}, {"RAZAO", 'B', 8, 2}};
    FoxTable fox(fields);
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const double ratio = 0.5 + static_cast<double>(i);
        std::string ratioBytes(8, '\0');
        std::memcpy(ratioBytes.data(), &ratio, 8);
        fox.record({"G0" + std::to_string(i), "grupo " + std::to_string(i), memos[i],
                    le(static_cast<std::uint32_t>(-7 * static_cast<int>(i) + 3), 4), le(123456789 + i, 8),
                    stamp(2460379 + static_cast<int>(i), 49510000), "2024030" + std::to_string(i + 1),
                    i % 2 ? "T" : "F", memos[memos.size() - 1 - i], "   " + std::to_string(i) + "12.34",
                    ratioBytes});
    }
    fox.write(dir_ + "/m002");
    fox.write(dir_ + "/m990");

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesExported, 2) << errorsText();
    EXPECT_EQ(r.rowsCopied, 10) << errorsText();
    EXPECT_EQ(r.rowsRefused, 0) << sqlErrorLog();
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText() << sqlErrorLog();

    // Every column as the server's own text: nothing of the driver's on
    // the way back.
    const auto text = [&](const std::string& column) {
        return isPg() ? column + "::text" : "CAST(" + column + " AS CHAR)";
    };
    const std::string moment = isPg() ? "to_char(momento, 'YYYY-MM-DD HH24:MI:SS')"
                                      : "DATE_FORMAT(momento, '%Y-%m-%d %H:%i:%s')";
    const auto two = [](std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const std::uint64_t units = 123456789 + i;
        expected.push_back("G0" + std::to_string(i) + "|" + std::to_string(-7 * static_cast<int>(i) + 3) + "|" +
                           std::to_string(units / 10000) + "." + rt::STRZERO(rt::Value(static_cast<std::int64_t>(units % 10000)), 4) + "|2024-03-" +
                           two(9 + i) + " 13:45:10|2024-03-" + two(i + 1) + "|" +
                           (i % 2 ? (isPg() ? "true" : "1") : (isPg() ? "false" : "0")) + "|" +
                           (i > 0 ? std::to_string(i) : "") + "12.34|" + std::to_string(i) + ".5");
    }
    for (const std::string table : {"m002_dbf", "m990_dbf"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(joinedRows("SELECT c005, " + text("qtd") + ", " + text("preco") + ", " + moment + ", " +
                             text("dia") + ", " + text("ativo") + ", " + text("valor") + ", " + text("razao") +
                             " FROM " + table + " ORDER BY sr_recno"),
                  expected);
        // The memos byte for byte, trailing blanks included (an empty memo
        // is stored as the driver stores every empty text: NULL).
        const rt::Value got = rows("SELECT obs, nota FROM " + table + " ORDER BY sr_recno");
        ASSERT_EQ(got.size(), memos.size());
        for (std::size_t i = 0; i < memos.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i + 1));
            const auto memo = [](const rt::Value& v) { return v.isString() ? v.str() : std::string(); };
            EXPECT_EQ(memo(got.at(i).at(0)), memos[i]);
            EXPECT_EQ(memo(got.at(i).at(1)), memos[memos.size() - 1 - i]);
        }
    }
}

// A Visual FoxPro table with nullable fields (its hidden _NullFlags field
// of type '0'), one with a varchar field and a dBase 7 table are sound
// files of kinds the reader does not take: each is told as not supported,
// naming the type or version (never as corrupt), no table is made for it,
// and the run goes on with the next file, ending as for a file that cannot
// be read.
TEST_P(ExportFileStructureDb, FilesOfOtherKindsAreToldAsNotSupportedAndTheRunGoesOn) {
    FoxTable({{"C001", 'C', 3, 0}, {"_NullFlags", '0', 1, 0}}).record({"AAA", std::string(1, '\0')}).write(dir_ + "/m991");
    FoxTable({{"C001", 'C', 3, 0}, {"NOME", 'V', 20, 0}}).record({"BBB", "nome"}).write(dir_ + "/m992");
    DbfWriter().field("C001", 'C', 3).record({"CCC"}).write(dir_ + "/m993.dbf");
    std::string dbase7 = rvz::testing::readFile(dir_ + "/m993.dbf");
    dbase7[0] = 0x04;
    writeBytes(dir_ + "/m993.dbf", dbase7);
    DbfWriter().field("C001", 'C', 3).record({"DDD"}).write(dir_ + "/m994.dbf");

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesFailed, 3);
    EXPECT_EQ(r.filesExported, 1) << errorsText();
    EXPECT_EQ(r.exitStatus(), export_status::Failed);
    EXPECT_EQ(joinedRows("SELECT c001 FROM m994_dbf"), std::vector<std::string>{"DDD"});
    for (const char* t : {"m991_dbf", "m992_dbf", "m993_dbf"}) EXPECT_FALSE(SR_EXISTTABLE(t)) << t;
    const std::string log = sqlErrorLog();
    const std::string open = "Nao Conseguiu Abrir o Arquivo ";
    for (const std::string& told :
         {open + "m991.dbf: table m991.dbf is not supported: field _NULLFLAGS is of type '0' (null flags)",
          open + "m992.dbf: table m992.dbf is not supported: field NOME is of type 'V' (varchar)",
          open + "m993.dbf: table m993.dbf is not supported: a dBase 7 table (version byte 0x04)"})
        EXPECT_NE(log.find(told), std::string::npos) << told << "\n" << log;
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportFileStructureDb, ::testing::ValuesIn(testing::kBackends),
                         testing::backendName);

}  // namespace
}  // namespace rvz
