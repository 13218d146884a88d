/*
 * One process-wide FakeScript drives every FakeConnection. resetFake clears it, adds the
 * schema-check answer and registers the class, and ConnectRaw copies the parsed connect details
 * into it. Each statement is logged, and the first answer whose prefix matches serves FetchRaw,
 * FieldGet and IniFields.
 */
#include "sql_fake_driver.h"

namespace rvz::testing {

FakeScript& fakeScript() {
    static FakeScript s;
    return s;
}

void resetFake(int systemId) {
    // Replacing the whole script also empties the log and the previous test's connect details.
    fakeScript() = FakeScript{};
    fakeScript().systemId = systemId;
    // The set-up's check of the driver's schema: there, and usable.
    FakeAnswer schema;
    schema.prefix = "SELECT n.oid IS NOT NULL";
    schema.columns = {FieldInfo{"EXISTS", 'L', 1, 0, false, -7, 0, 1, {}, {}, {}},
                      FieldInfo{"USAGE", 'L', 1, 0, false, -7, 0, 2, {}, {}, {}},
                      FieldInfo{"CREATE", 'L', 1, 0, false, -7, 0, 3, {}, {}, {}},
                      FieldInfo{"ROLE", 'M', 10, 0, false, -1, 0, 4, {}, {}, {}}};
    schema.rows = {{rt::Value(true), rt::Value(true), rt::Value(true), rt::Value("fake")}};
    fakeScript().answers.push_back(schema);
    registerConnectionClass(kFakeType, "SR_FAKE", [] { return std::unique_ptr<SR_CONNECTION>(new FakeConnection()); });
}

void FakeConnection::ConnectRaw(const ConnectArgs&) {
    FakeScript& s = fakeScript();
    s.user = user();
    s.password = password();
    s.host = cHost;
    s.database = cDTB;
    s.port = nPort;
    // With failConnect the details are still recorded, but no system id, names or session id are
    // set.
    if (s.failConnect) return;
    nSystemID = s.systemId;
    cSystemName = "Fake";
    cSystemVers = "1.0";
    cTargetDB = "FAKE";
    uSid = 4242;
}

int FakeConnection::End() {
    // lCounter marks the transaction connection, e.g. an end there logs T:END.
    fakeScript().log.push_back(std::string(lCounter ? "T:" : "") + "END");
    return 0;
}

int FakeConnection::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    fakeScript().log.push_back(std::string(lCounter ? "T:" : "") + "COMMIT");
    return 0;
}

int FakeConnection::RollBack() {
    SR_CONNECTION::RollBack();
    fakeScript().log.push_back(std::string(lCounter ? "T:" : "") + "ROLLBACK");
    return 0;
}

int FakeConnection::ExecuteRaw(std::string_view command) {
    FakeScript& s = fakeScript();
    s.log.push_back(std::string(lCounter ? "T:" : "") + std::string(command));
    // When no prefix matches, current_ points at a static default answer: rc 0, no columns or
    // rows, resultSet true.
    static const FakeAnswer kNone{};
    current_ = &kNone;
    for (const FakeAnswer& a : s.answers) {
        // The prefix comparison is plain and case-sensitive; a rule with an empty prefix matches
        // any statement.
        if (command.substr(0, a.prefix.size()) == a.prefix) {
            current_ = &a;
            break;
        }
    }
    // row_ restarts at -1 so that the first FetchRaw moves to row 0.
    row_ = -1;
    lResultSet = current_->resultSet;
    lastError_ = current_->error;
    return current_->rc;
}

int FakeConnection::FetchRaw(bool, const FieldList*) {
    if (!current_) return sqlrc::InvalidHandle;
    ++row_;
    // E.g. with two rows, the fetches return Success, Success, then NoMoreData.
    return row_ < static_cast<long>(current_->rows.size()) ? sqlrc::Success : sqlrc::NoMoreData;
}

rt::Value FakeConnection::FieldGet(int column, const FieldList&, bool) {
    if (!current_ || row_ < 0 || row_ >= static_cast<long>(current_->rows.size())) return {};
    const rt::Array& r = current_->rows[static_cast<std::size_t>(row_)];
    // Columns count from 1; an out-of-range column or row gives an empty Value.
    return column >= 1 && column <= static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column - 1)] : rt::Value();
}

std::optional<FieldList> FakeConnection::IniFields(bool, std::string_view, std::string_view, bool, std::string_view,
                                                   std::string_view, std::string_view) {
    if (!current_) return std::nullopt;
    aFields = current_->columns;
    nFields = static_cast<int>(aFields.size());
    return aFields;
}

}  // namespace rvz::testing
