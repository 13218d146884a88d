#pragma once
// One record copied into the SQL table in a transaction of its own: the
// export's path for a record that goes alone (a file copied row by row, or
// a row its batch could not carry).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbadmin/export_report.h"
#include "runtime/expr.h"

namespace rt {
class WorkArea;
}

namespace rvz {

class SR_CONNECTION;
class SR_WORKAREA;

// Source field -> destination field, worked out once per file so the row
// loop does no name lookups.
struct ExportFieldCopy {
    int from;
    int to;
    bool memo;  // the destination is a memo: its text is kept as it is, trailing blanks included
    std::string name;
    // A numeric column holding fewer decimals than its field: those it
    // holds and the field's (a value with a digit past them is refused);
    // -1 where it holds them all.
    int columnDecimals = -1;
    int fieldDecimals = 0;
};
std::vector<ExportFieldCopy> exportFieldMap(const rt::WorkArea& src, const rt::WorkArea& dst);
// Why a value read for `f` cannot go into its column as it stands (a digit
// past the decimals it holds); nullopt when it can.
std::optional<std::string> unfitValue(const ExportFieldCopy& f, const rt::Value& v);

class ExportRowCopier {
public:
    // Failed: the server refused the statement itself, not the row
    // (failureReason() says why); the row is not reported.
    enum class Outcome { Copied, Refused, Lost, Failed };

    ExportRowCopier(int sourceArea, int destArea, const std::string& keyExpression, const std::string& file,
                    ExportReport& report);

    // Copies the source's current record as record `recno` of the table.
    // A refused record is reported (and, when the database did not refuse
    // it itself, its reason logged); a lost connection or a statement the
    // server refuses whatever its values is neither.
    Outcome copy(std::int64_t recno);

    // Reports the source's current record as refused, its reason (when
    // given) logged; the report gives the kind of refusal `words` (else the
    // reason) name.
    void refused(const std::optional<std::string>& reason, const std::string& words = {});

    const std::vector<ExportFieldCopy>& fields() const { return map_; }
    SR_CONNECTION* connection() const { return conn_; }
    SR_WORKAREA* table() const { return table_; }
    // The driver's words when the connection was lost.
    const std::string& lostReason() const { return lostReason_; }
    // The server's words when it refused the statement itself.
    const std::string& failureReason() const { return failureReason_; }

private:
    rt::WorkArea& src_;
    rt::WorkArea& dst_;
    // The source and destination must be open: the caller checks.
    int sourceArea_;
    std::string key_;
    std::string file_;
    ExportReport& report_;
    std::vector<ExportFieldCopy> map_;
    std::optional<rt::CompiledExpression> compiledKey_;
    SR_WORKAREA* table_ = nullptr;
    SR_CONNECTION* conn_ = nullptr;
    std::string lostReason_;
    std::string failureReason_;
};

}  // namespace rvz
