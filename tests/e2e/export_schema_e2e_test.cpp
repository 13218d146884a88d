// The unattended export on PostgreSQL as a role that owns a schema of its
// own name (PostgreSQL's own advice for a database of several roles: the
// default search_path "$user", public then points there first), and into a
// database whose search_path names another schema first: the tables go
// into the schema the driver lists and reads, public, equal to their DBF,
// on a rerun too, and the tables of the same name in the other schemas are
// left alone.  A schema the role may not make tables in, or that is not
// there, stops the run with status 1, saying so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/control_scratch_db.h"
#include "common/dbf_fixture.h"
#include "common/test_files.h"
#include "e2e/export_e2e_fixture.h"
#include "runtime/convert.h"

namespace rvz {
namespace {

using testing::dbf::DbfWriter;

class ExportSchemaE2e : public testing::ExportE2eFixture {
protected:
    void SetUp() override {
        start("rvz_export_schema", {});
        if (IsSkipped() || HasFatalFailure()) return;
        db_ = std::make_unique<testing::ScratchDatabase>(server_, conntype::PostgreSQL);
        ASSERT_TRUE(db_->ok());
        admin_ = db_->server();
        role_ = "rvz_clerk_" + std::to_string(::getpid());
        // A role of its own, allowed into the database and to make tables
        // in public (PostgreSQL 15 gives that to the database's owner alone).
        ASSERT_TRUE(adminRun("CREATE ROLE " + role_ + " LOGIN PASSWORD 'k9'"));
        roleMade_ = true;
        ASSERT_TRUE(adminRun("GRANT ALL ON DATABASE " + admin_.database + " TO " + role_));
        ASSERT_TRUE(adminRun("GRANT ALL ON SCHEMA public TO " + role_));
        clerk_ = admin_;
        clerk_.user = role_;
        clerk_.password = "k9";
        server_ = clerk_;  // the export signs in as the role
    }
    void TearDown() override {
        ExportE2eFixture::TearDown();
        db_.reset();
        if (roleMade_) {
            const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, mainServer().connectionString());
            if (n > 0) {
                SR_GETCNN(n)->Exec("DROP ROLE " + role_, false);
                SR_GETCNN(n)->Commit();
                SR_ENDCONNECTION(n);
            }
        }
    }

    static testing::ServerInfo mainServer() { return *testing::postgresServer(); }

    // A statement on a session of its own in the scratch database, as
    // `who`; true when the server took it.
    static bool runAs(const testing::ServerInfo& who, const std::string& sql) {
        const int previous = SR_GETACTIVECONNECTION();
        const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, who.connectionString());
        if (n <= 0) return false;
        SR_CONNECTION* c = SR_GETCNN(n);
        const bool ok = sqlrc::succeeded(c->Exec(sql, false));
        if (!ok) ADD_FAILURE() << sql << ": " << c->cSQLError;
        c->Commit();
        SR_ENDCONNECTION(n);
        if (previous > 0) SR_SETACTIVECONNECTION(previous);
        return ok;
    }
    bool adminRun(const std::string& sql) { return runAs(admin_, sql); }
    bool clerkRun(const std::string& sql) { return runAs(clerk_, sql); }

    // The rows of a table of the scratch database (read as the role, whose
    // tables they are), "c001|c002" each, in record-number order when it
    // has one.
    std::string rows(const std::string& table, bool recno = true) {
        const int previous = SR_GETACTIVECONNECTION();
        const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, clerk_.connectionString());
        if (n <= 0) return "no connection";
        SR_CONNECTION* c = SR_GETCNN(n);
        rt::Value r;
        std::string out;
        if (!sqlrc::succeeded(c->Exec(
                "SELECT trim(c001) || '|' || trim(c002) FROM " + table + (recno ? " ORDER BY sr_recno" : " ORDER BY 1"),
                false, true, &r)))
            out = "none";
        for (std::size_t i = 0; r.isArray() && i < r.size(); ++i) out += (i ? ";" : "") + rt::toText(r.at(i).at(0));
        c->Commit();
        SR_ENDCONNECTION(n);
        if (previous > 0) SR_SETACTIVECONNECTION(previous);
        return out;
    }
    std::string count(const std::string& sql) {
        const int previous = SR_GETACTIVECONNECTION();
        const int n = SR_ADDCONNECTION(conntype::PostgreSQL + conntype::QueryOnly, clerk_.connectionString());
        if (n <= 0) return "no connection";
        SR_CONNECTION* c = SR_GETCNN(n);
        rt::Value r;
        std::string out =
            sqlrc::succeeded(c->Exec(sql, false, true, &r)) && r.size() == 1 ? rt::toText(r.at(0).at(0)) : "none";
        c->Commit();
        SR_ENDCONNECTION(n);
        if (previous > 0) SR_SETACTIVECONNECTION(previous);
        return out;
    }
    std::string output() { return testing::readFile((dir_ / "out.txt").string()); }

    void writeDbf() {
        DbfWriter()
            .field("C001", 'C', 10)
            .field("C002", 'C', 30)
            .field("C004", 'C', 3)
            .record({"ANA", "Ana", "G1"})
            .record({"BIA", "Bia", "G2"})
            .write((dir_ / "m001.dbf").string());
    }

    std::unique_ptr<testing::ScratchDatabase> db_;
    testing::ServerInfo admin_, clerk_;
    std::string role_;
    bool roleMade_ = false;
};

TEST_P(ExportSchemaE2e, TablesGoIntoTheDriversSchemaWhateverTheSearchPathSays) {
    // The role's own schema, holding a table of the file's name.
    ASSERT_TRUE(clerkRun("CREATE SCHEMA " + role_));
    ASSERT_TRUE(clerkRun("CREATE TABLE " + role_ + ".m001_dbf (c001 char(10), c002 char(30))"));
    ASSERT_TRUE(clerkRun("INSERT INTO " + role_ + ".m001_dbf VALUES ('OUTRO', 'do esquema da role')"));
    writeDbf();

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(runExport(), 0) << output();
        EXPECT_EQ(rows("public.m001_dbf"), "ANA|Ana;BIA|Bia");
        EXPECT_EQ(count("SELECT count(*) FROM public.sr_mgmnttables WHERE table_ = 'M001_DBF'"), "1");
        EXPECT_EQ(rows(role_ + ".m001_dbf", false), "OUTRO|do esquema da role");
        // Nothing of the driver's in the role's schema.
        EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = '" + role_ + "'"), "1");
    }

    // The database's own search_path naming another schema first, which
    // holds a table of the file's name too.
    ASSERT_TRUE(clerkRun("CREATE SCHEMA s_other"));
    ASSERT_TRUE(clerkRun("CREATE TABLE s_other.m001_dbf (c001 char(10), c002 char(30))"));
    ASSERT_TRUE(clerkRun("INSERT INTO s_other.m001_dbf VALUES ('ALHEIO', 'de outro esquema')"));
    ASSERT_TRUE(adminRun("ALTER DATABASE " + admin_.database + " SET search_path = s_other, public"));
    DbfWriter()
        .field("C001", 'C', 10)
        .field("C002", 'C', 30)
        .field("C004", 'C', 3)
        .record({"CAIO", "Caio", "G3"})
        .write((dir_ / "m001.dbf").string());
    EXPECT_EQ(runExport(), 0) << output();
    EXPECT_EQ(rows("public.m001_dbf"), "CAIO|Caio");
    EXPECT_EQ(rows("s_other.m001_dbf", false), "ALHEIO|de outro esquema");
    EXPECT_EQ(rows(role_ + ".m001_dbf", false), "OUTRO|do esquema da role");
    EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = 's_other'"), "1");
}

TEST_P(ExportSchemaE2e, ASchemaTheRoleCannotUseStopsTheRunSayingWhy) {
    writeDbf();
    EXPECT_EQ(runExport(), 0) << output();
    ASSERT_EQ(rows("public.m001_dbf"), "ANA|Ana;BIA|Bia");

    // No right to make tables in public any more: nothing is touched.
    ASSERT_TRUE(adminRun("REVOKE CREATE ON SCHEMA public FROM " + role_));
    DbfWriter()
        .field("C001", 'C', 10)
        .field("C002", 'C', 30)
        .field("C004", 'C', 3)
        .record({"ZE", "Ze", "G4"})
        .write((dir_ / "m001.dbf").string());
    EXPECT_EQ(runExport(), 1) << output();
    EXPECT_NE(output().find("Exportacao nao feita, esquema recusado: role " + role_ +
                            " has no CREATE right on the schema \"public\""),
              std::string::npos)
        << output();
    EXPECT_EQ(rows("public.m001_dbf"), "ANA|Ana;BIA|Bia");

    // No schema of that name at all: the connection itself is refused.
    ASSERT_TRUE(adminRun("ALTER SCHEMA public RENAME TO public_old"));
    EXPECT_EQ(runExport(), 1) << output();
    EXPECT_NE(output().find("the schema \"public\" does not exist in the database"), std::string::npos) << output();
    EXPECT_EQ(rows("public_old.m001_dbf"), "ANA|Ana;BIA|Bia");
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportSchemaE2e, ::testing::Values(testing::kExportBackends[0]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rvz
