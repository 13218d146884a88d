#pragma once
// The bytes of a DBF field worked out straight from the server's text of a
// cell, for the plain kinds of column (character, exact number, date): what
// the field would hold after the driver read the cell as a value and the
// DBF driver stored that value, without the value in between (the import
// writes millions).  Numbers go digit for digit as the server's text has
// them, at any length and in exponent form.  Anything out of the ordinary
// (a number that needs rounding or does not fit, text longer than its
// column or the field, a date other than YYYY-MM-DD) is left to that
// general way, whose checks and words then decide.
#include <string>
#include <string_view>

#include "runtime/rdd.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

class DirectField {
public:
    // For cells described by `cell` going into `target`; none() when the
    // pair takes the general way always.
    DirectField() = default;
    DirectField(const FieldInfo& cell, const rt::FieldInfo& target);
    bool none() const { return kind_ == Kind::None; }

    // The field's bytes for the cell's text (`null`: SQL NULL) in `out`
    // (exactly the field's width); false when the cell takes the general way.
    bool bytes(std::string_view text, bool null, std::string& out) const;
    // The same written at `out` (the field's width of room); `out` is left
    // as it was when the cell takes the general way.
    bool write(std::string_view text, bool null, char* out) const;
    int width() const { return len_; }

private:
    enum class Kind { None, Character, Number, Date };
    bool number(std::string_view text, char* out) const;
    Kind kind_ = Kind::None;
    int cellLen_ = 0;  // the column's width (character cells are cut or padded to it)
    int len_ = 0;      // the field's
    int dec_ = 0;
};

}  // namespace rvz
