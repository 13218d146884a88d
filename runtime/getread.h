#pragma once
// Entry fields (GET) and the read that edits them (READ).
//
// A field shows its value at (row, col) in the enhanced colour while it is
// edited and the standard colour otherwise.  The picture has an optional
// function part ("@!" upper-case everything, "@K" clear the field when the
// first key typed is a character, "@R" literals are shown but not stored,
// "@S<n>" the field shows in n columns and scrolls under the cursor, for a
// value wider than the room left on its row) and a template: 9 digit,
// # digit/sign/blank, A letter, N letter or digit, X anything, ! anything
// upper-cased, L T/F/Y/N, Y Y/N; any other template character is a literal
// the cursor skips.
//
// Keys of the read: characters type into the field (Ins toggles insert),
// Left/Right/Home/End move, Backspace/Del delete, Ctrl-Y clears to the end,
// Enter/Down/Tab go to the next field, Up/Shift-Tab to the previous one,
// PgDn/PgUp/Ctrl-W end the read keeping the values, Esc ends it dropping the
// field being edited.  Typing past the end of a field moves on unless
// SET CONFIRM is on.  Leaving the last field ends the read.  A field's
// `valid` must accept the value before the cursor leaves it forwards; its
// `when` decides whether it can be entered at all.  A `secret` field (a
// password) shows one "*" per character up to the last one typed, never the
// characters themselves, and is typed afresh as with "@K": the first
// character typed on entering it replaces the whole value (a short password
// typed over a longer default leaves nothing of it behind).
#include <functional>
#include <string>
#include <vector>

#include "runtime/value.h"

namespace rt {

struct GetField {
    int row = 0;
    int col = 0;
    Value value;  // in: the initial value; out: the edited value
    std::string picture;
    std::function<bool(GetField&)> valid;  // empty: always valid
    std::function<bool(GetField&)> when;   // empty: always enterable
    std::string name;                      // for callers that look fields up by name
    bool secret = false;                   // shown as "*", see above
    // Extra keys that end the read at once (besides the usual ones).
    std::vector<int> exitKeys;
};

struct ReadResult {
    bool updated = false;  // some value changed
    bool escaped = false;  // left with Esc
    int lastKey = 0;       // the key that ended the read
};

// The text a value shows with a picture (what the field displays).
std::string getDisplayText(const Value& value, const std::string& picture);
// The value read back from edited text, of the kind of `like`.
Value getParseText(const std::string& text, const Value& like, const std::string& picture);
// What a secret field shows for its text: "*" for every character up to the
// last non-blank one, blanks after it.
std::string secretText(const std::string& text);
// Draws a field as the read shows it while another field is edited (a
// caller that changes a value outside the read shows it this way).
void showGet(const GetField& field);

// Draws every field, then edits them in order.
ReadResult readModal(std::vector<GetField>& fields);

// The pending fields (GetList) that @ ... GET adds to and READ consumes.
std::vector<GetField>& pendingGets();
// READ: edits the pending fields, then clears the list.
ReadResult readPending();

// Sets the pending list aside for a nested screen and brings it back.
class PendingGetsGuard {
public:
    PendingGetsGuard();
    ~PendingGetsGuard();
    PendingGetsGuard(const PendingGetsGuard&) = delete;
    PendingGetsGuard& operator=(const PendingGetsGuard&) = delete;

private:
    std::vector<GetField> saved_;
};

}  // namespace rt
