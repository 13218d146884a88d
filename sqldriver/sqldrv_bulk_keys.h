#pragma once
// The values of a table's synthetic index columns (INDKEY_nnn, INDFOR_nnn)
// for rows loaded in bulk: what SR_WORKAREA::SyntheticValues gives for the
// current record, column by column.
//
// A key made of the row's own character fields, DTOS() of its date fields
// and DESCEND() of such parts, joined by "+" (the shape of almost every key
// of the suite), is worked out directly from the row's values: the same
// functions on the same values, without the expression machinery's look-ups
// and copies, which cost a table of ten such keys more than the rest of its
// load.  Any other key, and any row whose values are not of the kinds the
// shape needs, goes through the registered expression as before.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace rvz {

class SR_WORKAREA;

class SyntheticKeys {
public:
    // `fieldNames`: the upper-case names of the values value() receives, in
    // that order; they must be what the key expressions see for those
    // names on the current work area.
    SyntheticKeys(const SR_WORKAREA& wa, const std::vector<std::string>& fieldNames);
    ~SyntheticKeys();
    SyntheticKeys(const SyntheticKeys&) = delete;
    SyntheticKeys& operator=(const SyntheticKeys&) = delete;

    // The value of the synthetic column at `position` (1-based) for the row
    // whose fields are `values`, cut to the column's width; false when no
    // registered key gives that column (it stays blank).  The record number
    // part is the current work area's, as the registered expression reads it.
    bool value(int position, std::span<const rt::Value> values, std::string& out) const;

    // A new row: what value() worked out once for the row before is worked
    // out again.
    void startRow() { ++row_; }

    // How many columns take the direct way (tests).
    std::size_t direct() const;

    struct Part;
    using Plan = std::vector<Part>;

private:
    struct Entry;
    bool run(const Plan& plan, std::span<const rt::Value> values, std::string& out) const;

    const SR_WORKAREA& wa_;
    std::vector<Entry> entries_;
    // Worked out once per row: DTOS() of each date field, the record number.
    std::uint64_t row_ = 1;
    mutable std::vector<std::pair<std::uint64_t, std::string>> dates_;
    mutable std::uint64_t recnoRow_ = 0;
    mutable std::string recnoText_;
};

}  // namespace rvz
