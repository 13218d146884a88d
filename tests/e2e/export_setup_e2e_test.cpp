// The unattended export into a database whose first run was killed while
// it created the driver's control tables (only the version table and its
// row were left): the next run completes them and exports, on both
// servers.  The run lock still stops an export while another session holds
// it, and a lock that fails for another reason stops the run with that
// reason, on one line, rather than as "another export".
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/control_scratch_db.h"
#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "dbadmin/export_lock.h"
#include "e2e/export_e2e_fixture.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/named_locks.h"
#include "sqldriver/sqlquote.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

class ExportSetupE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override {
        start("rvz_export_setup", {});
        if (IsSkipped() || HasFatalFailure()) return;
        db_.emplace(server_, GetParam().type);
        ASSERT_TRUE(db_->ok());
        server_ = db_->server();  // the export goes into the new database
        raw_ = SR_ADDCONNECTION(GetParam().type + 100, server_.connectionString());  // no set-up
        ASSERT_GT(raw_, 0);
    }

    void exec(const std::string& sql) {
        SR_CONNECTION* c = SR_GETCNN(raw_);
        EXPECT_EQ(c->Exec(sql, false), sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
    }
    std::int64_t count(const std::string& sql) {
        SR_CONNECTION* c = SR_GETCNN(raw_);
        rt::Value r;
        EXPECT_EQ(c->Exec(sql, false, true, &r), sqlrc::Success) << sql << ": " << c->cSQLError;
        c->Commit();
        return r.size() > 0 ? r.at(0).at(0).toInt() : -1;
    }
    bool tableAnswers(const std::string& table) {
        SR_CONNECTION* c = SR_GETCNN(raw_);
        const bool ok = c->Exec("SELECT * FROM " + table + " WHERE 0 = 2", false) == sqlrc::Success;
        c->Commit();
        return ok;
    }
    std::string output() { return testing::readFile((dir_ / "out.txt").string()); }

    std::optional<testing::ScratchDatabase> db_;  // dropped after the connections end
    int raw_ = 0;
};

TEST_P(ExportSetupE2e, AHalfSetUpDatabaseIsCompletedAndTheLockTellsWhyItFails) {
    // What a first run killed 40 ms in leaves: the version table and its row.
    exec("create table SR_MGMNTVERSION (version_ character(20), signature_ character(20))");
    exec("insert into SR_MGMNTVERSION values ('MGMNT 1.72', '20240101 10:00:00')");
    DbfWriter()
        .field("C001", 'C', 10)
        .field("C002", 'C', 30)
        .field("C004", 'C', 3)
        .record({"ANA", "Ana", "G1"})
        .record({"BIA", "Bia", "G2"})
        .write((dir_ / "m001.dbf").string());

    EXPECT_EQ(runExport(), 0) << output();
    EXPECT_EQ(count("SELECT COUNT(*) FROM m001_dbf"), 2);
    for (const std::string& t : controlTableNames())
        EXPECT_TRUE(tableAnswers(t == "SR_MGMNTLOGCHG" ? SR_DBQUALIFY(t, SR_GETCNN(raw_)->nSystemID) : t)) << t;
    EXPECT_EQ(count("SELECT COUNT(*) FROM SR_MGMNTVERSION"), 1);

    // Another live session holds the run lock: the export says so.
    const int holder = SR_ADDCONNECTION(GetParam().type, server_.connectionString());
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(takeNamedLocks(*SR_GETCNN(holder), {std::string(kExportLockName)}));
    EXPECT_EQ(runExport(), 1) << output();
    EXPECT_NE(output().find("Outra Exportacao esta em andamento nesta Database"), std::string::npos) << output();
    releaseNamedLocks(*SR_GETCNN(holder), {std::string(kExportLockName)});
    SR_ENDCONNECTION(holder);

    // On PostgreSQL the lock is a row of SR_MGMNTLOCKS: a table that
    // refuses it is not another export, and the run says what went wrong.
    // (MariaDB's server locks fail only with the session; the driver's
    // named-lock test covers that.)
    if (GetParam().type != conntype::PostgreSQL) return;
    exec("ALTER TABLE SR_MGMNTLOCKS ADD CONSTRAINT rvz_no_locks CHECK (LOCK_ IS NULL) NOT VALID");
    EXPECT_EQ(runExport(), 1) << output();
    EXPECT_EQ(output().find("Outra Exportacao"), std::string::npos) << output();
    // The server's words come on several lines (the error, then its
    // DETAIL): the message keeps them on its one line, on standard error and
    // in the run's log.
    std::string logged;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "relat"))
        if (e.path().filename().string().rfind("roviveza_", 0) == 0) logged += testing::readFile(e.path().string());
    for (const std::string& where : {output(), logged}) {
        const std::size_t at = where.find("Nao Conseguiu Reservar a Database para a Exportacao: ");
        ASSERT_NE(at, std::string::npos) << where;
        const std::string line = where.substr(at, where.find('\n', at) - at);
        EXPECT_NE(line.find("rvz_no_locks"), std::string::npos) << line;
        EXPECT_NE(line.find("DETAIL: Failing row contains"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportSetupE2e, ::testing::ValuesIn(testing::kExportBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
