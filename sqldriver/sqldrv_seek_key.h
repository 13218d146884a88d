#pragma once
// A key of the current order cut into parts over the order's key columns,
// and the SQL comparisons seek and scopes build from those parts.
//
// A DBF key is one text (C001+C002 is the concatenation of both padded
// columns); an SQL order is a list of columns.  A text key is cut by the
// columns' widths, each part converted to its column's type.  Only the last
// part used may be partial (shorter than its column, or a date given as
// "2023" / "202305").
//
// Empty values sit in the tables as NULL (a nullable column) or blank, and
// the orders put NULL first; every comparison here treats NULL as the
// column's empty value: blank text, 0, the empty date, false.  That is the
// order the DBF key would have, so a range over parts never loses rows
// with empty columns.
#include <optional>
#include <string>
#include <vector>

#include "runtime/value.h"

namespace rvz {

class SR_WORKAREA;
struct SR_ORDER;

struct SR_KEYPART {
    int column = 0;        // 1-based position in aFields
    char type = 'C';       // the column's type
    std::string text;      // the part as the key gave it
    rt::Value value;       // converted to the column's type
    bool partial = false;  // shorter than the column / a partial date
    int partialDate = 0;   // characters given of a partial date (0 = whole)
    bool empty = false;    // blank text, 0, empty date, false
};

// Cuts `key` over the order's key columns: at most the number of key
// columns minus one (the last is the record number), at least one.  A key
// that is not text uses the first key column alone (turned into text first
// when that column holds text, as a computed key column does).  nullopt
// when the key cannot be used on this order.
std::optional<std::vector<SR_KEYPART>> splitOrderKey(SR_WORKAREA& wa, const SR_ORDER& order, const rt::Value& key);

enum class KeyOp {
    Equal,             // equal; a partial text or date part: starts with it
    AtOrAfter,         // >=
    After,             // >
    AtOrBefore,        // <=
    Before,            // <
    PrefixAtOrBefore,  // <= or starts with it (a bottom bound)
};

// One column compared with one part: an SQL condition, "" when every row
// qualifies.
std::string keyPartCondition(const SR_WORKAREA& wa, const SR_KEYPART& part, KeyOp op);

// Every part equal (the last one as a prefix when partial): the key group.
std::string keyGroupCondition(const SR_WORKAREA& wa, const std::vector<SR_KEYPART>& parts);

// Rows at or after (upward) or at or before the key in the order of the
// parts: "(p1 = AND p2 >=) OR (p1 >)".  With `prefixBound` a downward
// range keeps every key that starts with the last part.
std::string keyRangeCondition(const SR_WORKAREA& wa, const std::vector<SR_KEYPART>& parts, bool upward,
                              bool prefixBound = false);

// Whether a row's value of the part's column matches the part (text by
// prefix; case-insensitive in a column whose collation is).
bool keyPartMatches(const SR_WORKAREA& wa, const SR_KEYPART& part, const rt::Value& rowValue);

// A LIKE pattern literal: the text with "%", "_" and "\" escaped, then "%".
std::string likePrefixLiteral(const SR_WORKAREA& wa, const std::string& text);
// A text literal that keeps every byte (trailing blanks too).
std::string exactTextLiteral(const SR_WORKAREA& wa, const std::string& text);

}  // namespace rvz
