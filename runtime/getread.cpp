/*
 * Turns values into editable text and back, and runs the modal edit of a list of entry fields. A
 * picture is split into function letters and a template, and the template becomes a mask with one
 * character per position. accepts() filters each typed key against the mask character under the
 * cursor. FieldEditor holds one field's buffer, mask and cursor, and readModal commits that buffer
 * through getParseText when the cursor leaves the field. The pending list lives in one
 * function-local static, which readPending empties before the read and PendingGetsGuard sets aside
 * and restores.
 */
#include "runtime/getread.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime/datefuncs.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/settings.h"
#include "runtime/transform.h"

namespace rt {

namespace {

struct Picture {
    std::string functions;  // letters after "@"
    std::string tmpl;
    bool has(char f) const { return functions.find(f) != std::string::npos; }
    // Columns of the "@S<n>" window; 0 = the whole field shows.
    std::size_t window() const {
        // Digits right after the first "S" give the width: "!S10" gives 10, and an "S" with no
        // digits gives 0. The running value is capped at 10000, so a long digit run cannot
        // overflow.
        const auto s = functions.find('S');
        if (s == std::string::npos) return 0;
        std::size_t n = 0;
        for (std::size_t i = s + 1; i < functions.size() && std::isdigit(static_cast<unsigned char>(functions[i])); ++i)
            n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(functions[i] - '0'), 10000);
        return n;
    }
};

// A picture starting with "@" holds function letters up to the first blank and the template after
// it: "@!S10 XXX" gives "!S10" and "XXX". With no blank, everything after "@" is function letters
// and the template stays empty.
Picture splitPicture(const std::string& picture) {
    Picture p;
    if (!picture.empty() && picture[0] == '@') {
        auto blank = picture.find(' ');
        p.functions = picture.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        for (auto& c : p.functions) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (blank != std::string::npos) p.tmpl = picture.substr(blank + 1);
    } else {
        p.tmpl = picture;
    }
    return p;
}

bool isTemplateChar(char c) { return std::string_view("9#ANX!LY").find(c) != std::string_view::npos; }

// The template character governing each position of the buffer.
std::string maskFor(const Value& v, const Picture& p, std::size_t width) {
    std::string mask;
    if (v.isNumber()) {
        // Every numeric position is treated as a digit slot; "#", "*" and "$" become "9" and other
        // characters are kept.
        mask = p.tmpl.empty() ? std::string(width, '9') : p.tmpl;
        for (auto& c : mask)
            if (c == '#' || c == '*' || c == '$') c = '9';
    } else if (v.isDate()) {
        mask.assign(width, '9');
    } else if (v.isLogical()) {
        mask = p.tmpl.empty() ? std::string("L") : p.tmpl;
    } else if (!p.tmpl.empty()) {
        mask = p.tmpl;
    } else {
        mask.assign(width, p.has('!') ? '!' : 'X');
    }
    // A mask shorter than the buffer repeats its last character, so template "!X" over 5 columns
    // gives "!XXXX".
    if (mask.size() < width) mask.resize(width, mask.empty() ? 'X' : mask.back());
    // A date starts as all digit slots. Each position where the shown date has neither a digit nor
    // a blank takes that character as a literal, so the cursor skips the separators.
    if (v.isDate()) {
        // Separators of the date text are literals.
        std::string shown = getDisplayText(v, "");
        for (std::size_t i = 0; i < shown.size() && i < mask.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(shown[i])) && shown[i] != ' ') mask[i] = shown[i];
    }
    return mask;
}

// Codes below 32 or above 255 are never typed; these include the navigation keys and the negative
// function-key codes. A numeric field takes a digit, "-", "." or blank at any position. "L" and
// "Y" store their letter upper-cased, and "A" and "N" also pass any byte from 0xC0 up.
bool accepts(char maskChar, const Value& like, int key, char& out) {
    if (key < 32 || key > 255) return false;
    char c = static_cast<char>(key);
    if (like.isNumber()) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ' ') {
            out = c;
            return true;
        }
        return false;
    }
    switch (maskChar) {
        case '9':
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            break;
        case '#':
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+' && c != ' ') return false;
            break;
        case 'A':
            if (!std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0xC0) return false;
            break;
        case 'N':
            if (!std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0xC0) return false;
            break;
        case '!': c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); break;
        case 'L':
        case 'Y': {
            char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (std::string_view(maskChar == 'Y' ? "YN" : "TFYN").find(u) == std::string_view::npos) return false;
            c = u;
            break;
        }
        default: break;
    }
    out = c;
    return true;
}

}  // namespace

// Unless @R is given, a string is padded with blanks to the template length, so every template
// character has a position: "ab" with "XXXX" shows "ab  ".
std::string getDisplayText(const Value& value, const std::string& picture) {
    if (value.isString()) {
        Picture p = splitPicture(picture);
        std::string s = value.str();
        if (!p.tmpl.empty() && !p.has('R')) s.resize(std::max(s.size(), p.tmpl.size()), ' ');
        if (p.has('!'))
            for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    if (value.isLogical() && picture.empty()) return value.logical() ? "T" : "F";
    if (value.isDate() && picture.empty()) return DTOC(value.date());
    return TRANSFORM(value, picture);
}

Value getParseText(const std::string& text, const Value& like, const std::string& picture) {
    // Only digits, "-" and "." are kept, so " 12.50" reads as 12.5 and an empty result reads as 0.
    // The width comes from the original number, or from the text length when the number has none.
    if (like.isNumber()) {
        const Number& n = like.numInfo();
        std::string t;
        for (char c : text)
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') t += c;
        double d = t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
        int width = n.width ? n.width : static_cast<int>(text.size());
        int dec = n.dec;
        // With a picture, the decimals are counted from the text: "  12.50" has its dot at index 4
        // of 7 characters, so it keeps 2 decimals.
        if (!picture.empty()) {
            auto dot = text.find('.');
            if (dot != std::string::npos) dec = static_cast<int>(text.size() - dot - 1);
        }
        // A whole value with no decimals comes back as an integer, so "42" gives integer 42.
        if (dec == 0 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return Value::integer(static_cast<std::int64_t>(d), width);
        return Value::number(d, width, dec);
    }
    if (like.isDate()) return Value(CTOD(text));
    if (like.isLogical()) {
        // Only a first character of T or Y reads as true; an empty text or one starting with a
        // blank reads as false.
        char c = text.empty() ? 'F' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return Value(c == 'T' || c == 'Y');
    }
    return Value(text);
}

std::string secretText(const std::string& text) {
    // Every position up to the last non-blank becomes "*", inner blanks included, so "a b  " gives
    // "***  ".
    const std::size_t last = text.find_last_not_of(' ');
    const std::size_t typed = last == std::string::npos ? 0 : last + 1;
    return std::string(typed, '*') + std::string(text.size() - typed, ' ');
}

namespace {

// Edits one field through a reference, so the field must outlive the editor. Keys change only
// buffer_; the field's value changes only in commit().
class FieldEditor {
public:
    explicit FieldEditor(GetField& f) : f_(f), pic_(splitPicture(f.picture)) {
        buffer_ = getDisplayText(f.value, f.picture);
        // A string with no template is edited at exactly its own length.
        if (f.value.isString() && pic_.tmpl.empty()) buffer_.resize(f.value.str().size(), ' ');
        if (buffer_.empty()) buffer_.push_back(' ');
        mask_ = maskFor(f.value, pic_, buffer_.size());
        pos_ = nextEditable(0, +1);
        window_ = pic_.window();
        if (window_ >= buffer_.size()) window_ = 0;
    }

    // A field wider than its "@S" window shows the part around the cursor
    // while it is edited, and its beginning otherwise.
    void draw(bool active) const {
        Screen& s = screen();
        std::string text = f_.secret ? secretText(buffer_) : buffer_;
        std::size_t from = 0;
        if (window_ > 0) {
            // Scrolls just far enough to keep the cursor inside the window. With a window of 10
            // and the cursor at 14 from offset 0, offset becomes 5 and the cursor shows in window
            // column 9. offset_ is mutable so this const draw can keep it between calls.
            if (active) {
                if (pos_ < offset_) offset_ = pos_;
                else if (pos_ >= offset_ + window_) offset_ = pos_ - window_ + 1;
                from = offset_;
            }
            text = text.substr(from, window_);
        }
        s.say(f_.row, f_.col, text, active ? s.color().enhanced() : s.color().unselected());
        if (active) s.setPos(f_.row, f_.col + static_cast<int>(pos_ - from));
    }

    // Returns true when typing ran past the end of the field.
    bool type(int key, bool insert, bool first) {
        char c;
        // A key the mask refuses leaves the buffer unchanged and does not count as running past
        // the end.
        if (!accepts(mask_[pos_], f_.value, key, c)) return false;
        // A number, a field with the K function and a secret one are typed
        // afresh: the first character replaces the whole value.  What is
        // left of a password typed over a longer one cannot be seen, and
        // would be sent with it.
        if (first && (pic_.has('K') || f_.secret || f_.value.isNumber())) {
            clearFrom(0);
            pos_ = nextEditable(0, +1);
        }
        // Insert shifts the run of editable positions from the cursor one place right. The run's
        // last character is lost, and literals beyond the run stay put.
        if (insert) {
            std::size_t end = pos_;
            while (end + 1 < buffer_.size() && editable(end + 1)) ++end;
            for (std::size_t i = end; i > pos_; --i) buffer_[i] = buffer_[i - 1];
        }
        buffer_[pos_] = c;
        changed_ = true;
        // When no editable position follows, the cursor stays where it is and true reports that
        // the field is full.
        std::size_t next = nextEditable(pos_ + 1, +1);
        if (next >= buffer_.size()) return true;
        pos_ = next;
        return false;
    }

    void left() {
        if (pos_ > 0) pos_ = prevEditable(pos_);
    }
    void right() {
        std::size_t n = nextEditable(pos_ + 1, +1);
        if (n < buffer_.size()) pos_ = n;
    }
    void home() { pos_ = nextEditable(0, +1); }
    // Moves one past the last non-blank character but never past the last position, then steps
    // back over a literal. With "ab  " the cursor lands on index 2.
    void end() {
        std::size_t last = buffer_.find_last_not_of(' ');
        pos_ = last == std::string::npos ? nextEditable(0, +1) : std::min(last + 1, buffer_.size() - 1);
        if (!editable(pos_)) pos_ = prevEditable(pos_);
    }
    // Pulls the rest of the editable run one place left and blanks its end; literals after the run
    // do not move.
    void del() {
        std::size_t end = pos_;
        while (end + 1 < buffer_.size() && editable(end + 1)) ++end;
        for (std::size_t i = pos_; i < end; ++i) buffer_[i] = buffer_[i + 1];
        buffer_[end] = ' ';
        changed_ = true;
    }
    // Deletes at the previous editable position. On the first editable position nothing happens,
    // because prevEditable then returns its own argument.
    void backspace() {
        if (pos_ == 0) return;
        std::size_t p = prevEditable(pos_);
        if (p == pos_) return;
        pos_ = p;
        del();
    }
    void clearFrom(std::size_t from) {
        for (std::size_t i = from; i < buffer_.size(); ++i)
            if (editable(i)) buffer_[i] = ' ';
        changed_ = true;
    }
    std::size_t pos() const { return pos_; }

    // Stores the edited text into the field; true when it changed.
    bool commit() {
        // An untouched field keeps its value as it was, without a round trip through getParseText.
        if (!changed_) return false;
        Value v = getParseText(buffer_, f_.value, f_.picture);
        // A templated string without @R is stored with its literals, cut to the longer of the old
        // value and the template.
        if (f_.value.isString() && pic_.has('R') == false && !pic_.tmpl.empty())
            v = Value(buffer_.substr(0, std::max(f_.value.str().size(), pic_.tmpl.size())));
        f_.value = v;
        return true;
    }

private:
    // Every position of a number is editable; otherwise only template characters are, so the
    // cursor skips literals.
    bool editable(std::size_t i) const { return i < mask_.size() && (isTemplateChar(mask_[i]) || f_.value.isNumber()); }
    std::size_t nextEditable(std::size_t from, int) const {
        std::size_t i = from;
        while (i < buffer_.size() && !editable(i)) ++i;
        return i;
    }
    std::size_t prevEditable(std::size_t from) const {
        std::size_t i = from;
        while (i > 0) {
            --i;
            if (editable(i)) return i;
        }
        return from;
    }

    GetField& f_;
    Picture pic_;
    std::string buffer_;
    std::string mask_;
    std::size_t pos_ = 0;
    std::size_t window_ = 0;          // "@S" columns, 0 = none
    mutable std::size_t offset_ = 0;  // first character in the window
    bool changed_ = false;
};

// A field without `when` can always be entered; `when` receives the field itself.
bool canEnter(GetField& f) { return !f.when || f.when(f); }

}  // namespace

void showGet(const GetField& field) {
    // The editor only reads the field to draw it.
    GetField copy = field;
    FieldEditor(copy).draw(false);
}

// i is the current field and dir the last direction moved, which is used to skip fields that
// `when` refuses. Stepping before the first field turns the walk forwards, and passing the last
// field ends the read.
ReadResult readModal(std::vector<GetField>& fields) {
    ReadResult result;
    for (auto& f : fields) FieldEditor(f).draw(false);
    if (fields.empty()) return result;

    bool insert = false;
    int i = 0;
    int dir = +1;
    while (i >= 0 && i < static_cast<int>(fields.size())) {
        GetField& f = fields[static_cast<std::size_t>(i)];
        if (!canEnter(f)) {
            i += dir;
            if (i < 0) i = 0, dir = +1;
            continue;
        }
        FieldEditor ed(f);
        // Any key with a positive code clears `first`, cursor keys included, so only a character
        // typed as the very first key replaces the whole value. Function keys have negative codes
        // and leave `first` set.
        bool first = true;
        int exit = 0;  // +1 next, -1 previous, 2 end keeping, 3 escape
        for (;;) {
            ed.draw(true);
            int k = inkey(0);
            result.lastKey = k;
            // A field's own exit keys are checked first, so they end the read even when they are
            // Esc, Enter or a cursor key.
            if (std::find(f.exitKeys.begin(), f.exitKeys.end(), k) != f.exitKeys.end()) {
                exit = 2;
                break;
            }
            if (k == key::Esc) {
                exit = 3;
                break;
            }
            if (k == key::Enter || k == key::Down || k == key::Tab) {
                exit = +1;
                break;
            }
            if (k == key::Up || k == key::ShiftTab) {
                exit = -1;
                break;
            }
            if (k == key::PgDn || k == key::PgUp || k == key::CtrlEnd) {
                exit = 2;
                break;
            }
            if (k == key::Left) ed.left();
            else if (k == key::Right) ed.right();
            else if (k == key::Home) ed.home();
            else if (k == key::End) ed.end();
            else if (k == key::Del) ed.del();
            else if (k == key::Backspace) ed.backspace();
            else if (k == key::Ins) insert = !insert;
            else if (k == key::ctrl('Y')) ed.clearFrom(ed.pos());
            else if (ed.type(k, insert, first) && !settings().confirm) {
                exit = +1;
                break;
            }
            if (k > 0) first = false;
        }
        // Esc skips commit(), so the edited field keeps its value from entry and later fields are
        // not visited.
        if (exit == 3) {
            ed.draw(false);
            result.escaped = true;
            break;
        }
        if (ed.commit()) result.updated = true;
        // The value is stored before the check (the check may look at it or
        // fill other fields); a refused value keeps the cursor on the field.
        bool refused = (exit == +1 || exit == 2) && f.valid && !f.valid(f);
        for (auto& other : fields) FieldEditor(other).draw(false);
        // A refused field is entered again with a new editor built from the stored value, so
        // `first` is set again.
        if (refused) continue;
        if (exit == 2) break;
        dir = exit;
        i += exit;
        if (i < 0) i = 0, dir = +1;
    }
    return result;
}

namespace {
std::vector<GetField>& pendingList() {
    static std::vector<GetField> list;
    return list;
}
}  // namespace

std::vector<GetField>& pendingGets() { return pendingList(); }

ReadResult readPending() {
    // The list is moved out and cleared before the read starts. GETs added during the read by a
    // `valid` or `when` then start a fresh list instead of changing the vector being edited.
    std::vector<GetField> fields = std::move(pendingList());
    pendingList().clear();
    ReadResult r = readModal(fields);
    return r;
}

// The nested screen starts with an empty list. Whatever it leaves pending is replaced by the saved
// list when the guard is destroyed.
PendingGetsGuard::PendingGetsGuard() : saved_(std::move(pendingList())) { pendingList().clear(); }
PendingGetsGuard::~PendingGetsGuard() { pendingList() = std::move(saved_); }

}  // namespace rt
