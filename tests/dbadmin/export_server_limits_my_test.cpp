// The export into a MariaDB server of the test's own, set up as many
// servers are: local files refused (MySQL 8's default), packets of at most
// 4 MB (MySQL 5.7's and older MariaDB's default), and an init_connect that
// changes the session settings of ordinary accounts.
//
// Rows then go in many-row INSERTs that the server takes (a batch is cut
// into several statements, never one above the packet limit); a row that
// alone passes the limit is refused with that reason while the run goes on
// (the bulk load, which has no such limit, stores it); and the session
// settings the server imposes are put back, so an ordinary account exports
// like any other.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "common/server_fixture.h"
#include "common/test_files.h"
#include "common/throwaway_mariadb.h"
#include "dbadmin/export.h"
#include "dbadmin/export_fixture.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

using testing::ThrowawayMariadb;
using testing::dbf::DbfWriter;

constexpr const char* kImposed =
    "SET SESSION sql_select_limit = 1, SESSION max_join_size = 1000, SESSION sql_safe_updates = 1, "
    "SESSION sql_auto_is_null = 1, SESSION auto_increment_increment = 7, SESSION unique_checks = 0, "
    "SESSION foreign_key_checks = 0";

ThrowawayMariadb& limitedServer() {
    static ThrowawayMariadb s(
        {"--local-infile=0", "--max-allowed-packet=4M", std::string("--init-connect=") + kImposed});
    return s;
}
std::optional<testing::ServerInfo> limited() {
    ThrowawayMariadb& s = limitedServer();
    if (!s.started()) {
        std::fprintf(stderr, "throwaway MariaDB: %s\n", s.failure().c_str());
        return std::nullopt;
    }
    return s.server();
}
const testing::Backend kLimited{"Limited", conntype::MySQL, sysid::MariaDB, &limited};

class ExportServerLimits : public testing::ExportServerTest {
protected:
    void SetUp() override {
        ExportServerTest::SetUp();
        if (!ready()) return;
        prepare("rvz-export-limits", {"m003_dbf", "m981_dbf"});
        if (HasFatalFailure()) return;
        rt::declareGlobal("V_ENTER", "\r\n");
    }
    void TearDown() override {
        server().admin("SET GLOBAL max_allowed_packet = 4194304");
        server().admin("SET GLOBAL local_infile = 0");
        ExportServerTest::TearDown();
    }

    ThrowawayMariadb& server() { return limitedServer(); }
    // The main connection again, as `info` (new sessions take the server's
    // global settings of now).
    void reconnectAs(const testing::ServerInfo& info) {
        SR_ENDCONNECTION(main_);
        server_ = info;
        ASSERT_GT(openMain(), 0);
        SR_SETACTIVECONNECTION(main_);
    }
    std::string folderFile(const std::string& name) const { return testing::readFile(scratchFolder() / name); }

    // The log of one row refused for its size holds one short entry that
    // says so first, with the size of the statement that decided it (the
    // statement it quotes, when it quotes one, is that one), not the
    // message of an INSERT that failed: none was sent.  Answers that size.
    static std::size_t notSentEntry(const std::string& log, std::size_t limit) {
        EXPECT_LT(log.size(), 2048u) << log.substr(0, 3000);
        EXPECT_EQ(log.find("IDENTITY"), std::string::npos) << log.substr(0, 3000);
        const std::size_t at = log.find("statement of ");
        EXPECT_LT(at, 100u) << log.substr(0, 3000);
        if (at == std::string::npos) return 0;
        const std::size_t bytes = std::stoull(log.substr(at + 13));
        EXPECT_GT(bytes, limit);
        EXPECT_NE(log.find(std::to_string(bytes) + " bytes not sent"), std::string::npos);
        // Like every statement logged, the one not sent keeps its head and
        // its length, whichever path refused it.
        const std::size_t quoted = log.find("SQL Statement: INSERT INTO ");
        EXPECT_NE(quoted, std::string::npos) << log;
        if (quoted != std::string::npos) {
            EXPECT_NE(log.find(" ... (" + std::to_string(bytes) + " bytes)", quoted), std::string::npos) << log;
        }
        return bytes;
    }
};

TEST_P(ExportServerLimits, ManyRowsOfMemosGoInStatementsTheServerTakes) {
    // 6,000 records with 1 KB memos: 6 MB, more than a packet, in batches
    // of 5,000 rows.  Each record has a time stamp with milliseconds.
    DbfWriter w;
    w.field("C001", 'C', 6).field("C002", 'M', 10).field("C003", 'T', 8);
    for (int i = 0; i < 6000; ++i) {
        rt::Timestamp t = rt::STOT("20230102010000");
        t.millis += i % 1000;
        char key[8];
        std::snprintf(key, sizeof key, "R%05d", i);
        w.record({key, std::string(key) + std::string(1018, static_cast<char>('a' + i % 26)),
                  testing::dbf::timestampField(t)});
    }
    w.write((scratchFolder() / "m981.dbf").string());

    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.exitStatus(), export_status::Complete) << errorsText();
    EXPECT_FALSE(r.connectionLost);
    EXPECT_EQ(r.rowsCopied, 6000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM m981_dbf WHERE LENGTH(c002) = 1024"), 6000);
    EXPECT_EQ(joinedRows("SELECT c001, SUBSTR(c002, 1, 9), CAST(c003 AS CHAR) FROM m981_dbf "
                         "WHERE sr_recno IN (1, 2, 1000, 6000) ORDER BY sr_recno"),
              (std::vector<std::string>{
                  "R00000|R00000aaa|2023-01-02 01:00:00.000", "R00001|R00001bbb|2023-01-02 01:00:00.001",
                  "R00999|R00999lll|2023-01-02 01:00:00.999", "R05999|R05999ttt|2023-01-02 01:00:00.999"}));
}

TEST_P(ExportServerLimits, ARowPastThePacketLimitIsRefusedWithItsReasonAndTheRunGoesOn) {
    // A record of 5 MB on 4 MB packets (it goes to the server alone, as a
    // large record does), and one whose memo of 700,000 quotes takes 1.4 MB
    // in an INSERT (each quote doubled) on 1 MB packets (it goes in a batch
    // beside the others).
    struct Size {
        const char* name;
        long packet;
        std::string memo;
    };
    for (const Size& size : {Size{"5 MB on 4 MB packets", 4194304, std::string(5000000, 'm')},
                             Size{"1.4 MB of quotes on 1 MB packets", 1048576, std::string(700000, '\'')}}) {
        SCOPED_TRACE(size.name);
        ASSERT_TRUE(server().admin("SET GLOBAL max_allowed_packet = " + std::to_string(size.packet)));
        reconnectAs(server_);
        if (HasFatalFailure()) return;
        DbfWriter w;
        w.field("C001", 'C', 3).field("C002", 'M', 10);
        w.record({"A", "first"}).record({"B", size.memo}).record({"C", "third"});
        w.record({"D", std::string(300000, 'd')});
        w.write((scratchFolder() / "m981.dbf").string());
        const std::string b = "B|" + std::to_string(size.memo.size());
        const std::string why = "the server takes statements of at most " + std::to_string(size.packet - 2) + " bytes";
        std::vector<std::size_t> decided;  // the statement size each refusing path names

        struct Path {
            const char* name;
            bool localFiles;
            int batchRows;
            bool stored;  // the bulk load has no packet limit
        };
        for (const Path p : {Path{"rows in INSERTs", false, 500, false}, Path{"one row at a time", false, 1, false},
                             Path{"bulk load", true, 500, true}}) {
            SCOPED_TRACE(p.name);
            ASSERT_TRUE(server().admin(std::string("SET GLOBAL local_infile = ") + (p.localFiles ? "1" : "0")));
            std::remove((scratchFolder() / "sqlerror.log").c_str());
            ExportCopyOptions o;
            o.batchRows = p.batchRows;
            const ExportResult r = exportarArquivos("S", o);
            EXPECT_FALSE(r.connectionLost) << r.lostFile;
            EXPECT_EQ(r.rowsCopied, p.stored ? 4 : 3);
            EXPECT_EQ(r.rowsRefused, p.stored ? 0 : 1);
            EXPECT_EQ(r.exitStatus(), p.stored ? export_status::Complete : export_status::Refused) << errorsText();
            const std::vector<std::string> all = {"A|5", b, "C|5", "D|300000"};
            const std::vector<std::string> withoutB = {"A|5", "C|5", "D|300000"};
            EXPECT_EQ(joinedRows("SELECT c001, LENGTH(c002) FROM m981_dbf ORDER BY sr_recno"),
                      p.stored ? all : withoutB);
            if (!p.stored) {
                ASSERT_FALSE(r.reportFile.empty());
                EXPECT_NE(folderFile(r.reportFile)
                              .find(testing::reportRowWithoutKey(2) +
                                    "   Motivo.: registro maior do que o servidor aceita num comando"),
                          std::string::npos)
                    << folderFile(r.reportFile);
                const std::string log = folderFile("sqlerror.log");
                EXPECT_NE(log.find(why), std::string::npos);
                decided.push_back(notSentEntry(log, static_cast<std::size_t>(size.packet - 2)));
                std::remove((scratchFolder() / r.reportFile).c_str());
            }
            drop("m981_dbf");
        }
        // In batches the row's own statement in the batch decided (its
        // INSERT through the work area, longer still, is never built).
        ASSERT_EQ(decided.size(), 2u);
        EXPECT_LT(decided[0], decided[1]);
    }
}

TEST_P(ExportServerLimits, AStatementAtTheLimitGoesAndOneByteMoreIsNotSent) {
    SR_CONNECTION& c = conn();
    const std::size_t limit = c.StatementLimit();
    ASSERT_EQ(limit, 4194302u) << "4 MB less the command byte, and a packet must stay below the limit";
    const std::string head = "SELECT LENGTH('", tail = "')";
    for (const std::size_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        const std::string sql = head + std::string(size - head.size() - tail.size(), 'x') + tail;
        rt::Value answer;
        const int rc = c.Exec(sql, false, true, &answer);
        if (size <= limit) {
            ASSERT_EQ(rc, sqlrc::Success) << c.cSQLError;
            EXPECT_EQ(answer.at(0).at(0).toInt(), static_cast<std::int64_t>(size - head.size() - tail.size()));
        } else {
            EXPECT_NE(rc, sqlrc::Success);
            EXPECT_NE(c.cSQLError.find("max_allowed_packet 4194304"), std::string::npos) << c.cSQLError;
        }
        EXPECT_FALSE(c.sessionLost()) << "the session stands";
    }
    EXPECT_EQ(count("SELECT 7"), 7);
}

TEST_P(ExportServerLimits, SessionSettingsTheServerImposesArePutBack) {
    // init_connect runs only for accounts without SUPER: an ordinary one.
    ASSERT_TRUE(server().admin("CREATE USER IF NOT EXISTS 'rvz_plain'@'%' IDENTIFIED BY 'plain pass'"));
    ASSERT_TRUE(server().admin("GRANT ALL PRIVILEGES ON rvz_test.* TO 'rvz_plain'@'%'"));
    ASSERT_TRUE(server().admin("SET GLOBAL local_infile = 1"));
    testing::ServerInfo plain = server_;
    plain.user = "rvz_plain";
    plain.password = "plain pass";
    reconnectAs(plain);
    if (HasFatalFailure()) return;

    SR_CONNECTION& c = conn();
    SR_CONNECTION* load = c.LoadConnection();
    ASSERT_NE(load, nullptr);
    for (SR_CONNECTION* s : {&c, c.oSqlTransact.get(), load}) {
        rt::Value v;
        ASSERT_EQ(s->Exec("SELECT CONCAT_WS(',', @@sql_select_limit, @@max_join_size, @@sql_big_selects, "
                          "@@sql_safe_updates, @@sql_auto_is_null, @@auto_increment_increment, "
                          "@@auto_increment_offset, @@unique_checks, @@foreign_key_checks)",
                          false, true, &v),
                  sqlrc::Success)
            << s->cSQLError;
        EXPECT_EQ(rt::RTRIM(v.at(0).at(0).str()), "18446744073709551615,18446744073709551615,ON,OFF,OFF,1,1,ON,ON");
        s->Commit();
    }

    // UG with its key and two indexes.
    DbfWriter w;
    w.field("C001", 'C', 3).field("C005", 'C', 3).field("C002", 'C', 40).field("C200", 'M', 10);
    for (int i = 0; i < 30; ++i) w.record({"K" + std::to_string(10 + i), "G01", "texto", "memo"});
    w.record({"K10", "G01", "repeats the key of the first", ""});
    w.write((scratchFolder() / "m003.dbf").string());
    const ExportResult r = exportarArquivos("S");
    EXPECT_EQ(r.filesExported, 1) << errorsText();
    EXPECT_EQ(r.rowsCopied, 30);
    EXPECT_EQ(r.rowsRefused, 1);
    EXPECT_EQ(r.exitStatus(), export_status::Refused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM m003_dbf"), 30);
    EXPECT_EQ(count("SELECT MAX(sr_recno) FROM m003_dbf"), 30) << "record numbers follow the file";
    // The key and the catalogue's indexes, every column of each: the
    // indexes taken off while the rows went in were all read back.
    EXPECT_EQ(joinedRows("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME = 'm003_dbf' ORDER BY INDEX_NAME, SEQ_IN_INDEX"),
              (std::vector<std::string>{"m003_dbf_x_01|c001", "m003_dbf_x_01|c005", "m003_dbf_x_01|sr_recno",
                                        "m003_dbf_x_02|c005", "m003_dbf_x_02|c001", "m003_dbf_x_02|sr_recno",
                                        "PRIMARY|c001", "PRIMARY|c005", "sr_recno|sr_recno"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportServerLimits, ::testing::Values(kLimited), testing::backendName);

}  // namespace
}  // namespace rvz
