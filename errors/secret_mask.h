#pragma once
// Keeps passwords out of everything the error module writes: the log
// files, the environment report (screen dump included) and the error-log
// table.  An error may carry a connection string in its arguments, the
// screen may show the connection dialogue, and a description may quote a
// statement: every known secret is replaced wherever it appears.
#include <string>
#include <string_view>
#include <vector>

namespace rvz {

inline constexpr std::string_view kMask = "******";

// The secrets the process knows right now: the password settings of the
// start-up and the connection globals, and the password of every open SQL
// connection.  Blank and very short values are left out (see below).
std::vector<std::string> segredosConhecidos();

// Registers one more secret for the life of the process (a caller that
// holds a password the settings do not show).
void registrarSegredo(std::string_view secret);

// The text with "PWD=<value>" of connection strings (up to ";" or the end
// of the line) and every given secret replaced by the mask.  Secrets of
// fewer than three characters are only masked in the PWD= form: replacing
// every "1" or "ab" would make the report unreadable while hiding nothing.
std::string mascararSenhas(std::string text, const std::vector<std::string>& secrets);
// With the secrets the process knows.
std::string mascararSenhas(std::string text);

}  // namespace rvz
