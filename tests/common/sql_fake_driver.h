#pragma once
// A scripted connection class for tests of the SQL driver without a server.
//
// Every statement a FakeConnection receives (including COMMIT / ROLLBACK)
// is appended to FakeScript::log, tagged with "T:" when it went through the
// transaction connection.  Answers come from rules matched by statement
// prefix (first match wins); a statement without a rule succeeds with no
// rows.  Register the class under a connection type the program has no
// driver for (6) and give SR_ADDCONNECTION that type.
#include <string>
#include <vector>

#include "sqldriver/sqlconnection.h"

namespace rvz::testing {

struct FakeAnswer {
    std::string prefix;  // statement prefix this answer is for
    int rc = 0;          // ExecuteRaw's result code
    std::string error;   // LastError text when rc is an error
    FieldList columns;   // result columns
    std::vector<rt::Array> rows;
    bool resultSet = true;  // lResultSet after the statement
};

struct FakeScript {
    int systemId = sysid::PostgreSQL;
    bool failConnect = false;
    std::vector<FakeAnswer> answers;
    std::vector<std::string> log;
    // Last connect as the fake saw it (parsed members).
    std::string user, password, host, database;
    int port = 0;
};

FakeScript& fakeScript();
// Clears the script and the log (the one answer kept: the driver's schema
// is there and usable); registers the class for type 6.
void resetFake(int systemId = sysid::PostgreSQL);
constexpr int kFakeType = 6;

class FakeConnection : public SR_CONNECTION {
public:
    std::string className() const override { return "SR_FAKE"; }
    void ConnectRaw(const ConnectArgs& args) override;
    int End() override;
    std::string LastError() override { return lastError_; }
    int Commit(bool noLog = false) override;
    int RollBack() override;
    int ExecuteRaw(std::string_view command) override;
    void FreeStatement() override {
        current_ = nullptr;
        row_ = -1;
    }
    int FetchRaw(bool translate = true, const FieldList* fields = nullptr) override;
    rt::Value FieldGet(int column, const FieldList& fields, bool translate = true) override;
    std::optional<FieldList> IniFields(bool reselect = true, std::string_view table = {}, std::string_view command = {},
                                       bool loadCache = false, std::string_view whereClause = {},
                                       std::string_view recnoName = {}, std::string_view deletedName = {}) override;
    bool hasStatement() const override { return current_ != nullptr; }
    std::string statementHandleText() const override { return current_ ? "1" : "NIL"; }
    std::string connectionHandleText() const override { return "7"; }

private:
    const FakeAnswer* current_ = nullptr;
    long row_ = -1;
    std::string lastError_;
};

}  // namespace rvz::testing
