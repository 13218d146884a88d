#pragma once
// Reads the program's sources for the places that call a routine by name
// and the places that keep a routine's name (or callable text) to be called
// later: a light C++ tokenizer (comments and preprocessor lines dropped,
// adjacent string literals joined) that knows the scopes of the blocks, the
// calls of a given set of functions with the argument that names the
// routine, the values written to given members and to the elements of an
// array a function builds, and what such a value holds when it is written
// as a literal, a choice between literals or a constant initialised with
// one (the declaration seen where the value is used).  What the program
// does with the names is the test's business
// (tests/startup/program_routines_test.cpp).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace rvz::testing {

struct Token {
    enum Kind { Ident, Text, Punct, Other } kind = Other;
    std::string text;  // a literal's value, escapes resolved
    int line = 0;
};

namespace scan_detail {

inline bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The value of a quoted literal starting at `i` (on the quote); `i` ends
// after the closing quote.
inline std::string quoted(std::string_view s, std::size_t& i, int& line) {
    const char q = s[i++];
    std::string out;
    while (i < s.size() && s[i] != q) {
        if (s[i] == '\n') ++line;
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'r') out += '\r';
            else if (e == 'x') {
                std::size_t end = i + 1;
                while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end]))) ++end;
                out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, end - i - 1)), nullptr, 16));
                i = end - 1;
            } else out += e;
            ++i;
            continue;
        }
        out += s[i++];
    }
    ++i;
    return out;
}

}  // namespace scan_detail

inline std::vector<Token> tokenize(std::string_view s) {
    using namespace scan_detail;
    std::vector<Token> out;
    int line = 1;
    bool lineStart = true;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line, ++i, lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {  // a preprocessor line, continuations included
            while (i < s.size() && !(s[i] == '\n' && s[i - 1] != '\\')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
            line += static_cast<int>(std::count(s.begin() + static_cast<std::ptrdiff_t>(i),
                                                s.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {  // raw literal R"delim( ... )delim"
            const std::size_t open = s.find('(', i + 2);
            const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
            const std::size_t end = s.find(close, open);
            Token t{Token::Text, std::string(s.substr(open + 1, end - open - 1)), line};
            line += static_cast<int>(std::count(t.text.begin(), t.text.end(), '\n'));
            i = end + close.size();
            out.push_back(std::move(t));
            continue;
        }
        if (c == '"') {
            const int at = line;
            std::string value = quoted(s, i, line);
            if (!out.empty() && out.back().kind == Token::Text) out.back().text += value;  // "a" "b"
            else out.push_back({Token::Text, std::move(value), at});
            continue;
        }
        if (c == '\'') {
            (void)quoted(s, i, line);
            out.push_back({Token::Other, "'", line});
            continue;
        }
        if (identStart(c)) {
            std::size_t end = i;
            while (end < s.size() && identChar(s[end])) ++end;
            out.push_back({Token::Ident, std::string(s.substr(i, end - i)), line});
            i = end;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t end = i;
            while (end < s.size() && (identChar(s[end]) || s[end] == '.' || s[end] == '\'')) ++end;
            out.push_back({Token::Other, std::string(s.substr(i, end - i)), line});
            i = end;
            continue;
        }
        static const char* const kPairs[] = {"::", "->", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
        const auto pair = std::find_if(std::begin(kPairs), std::end(kPairs),
                                       [&](const char* two) { return s.compare(i, 2, two) == 0; });
        const std::size_t width = pair == std::end(kPairs) ? 1 : 2;
        out.push_back({Token::Punct, std::string(s.substr(i, width)), line});
        i += width;
    }
    return out;
}

// ---- the names a text calls ------------------------------------------------------------

// How a text names routines.
enum class TextKind {
    Name,        // the text is a routine's name
    CallText,    // an expression when it holds "(", else the name of a routine called without arguments
    Expression,  // an expression: it calls the names followed by "("
    FieldText,   // an expression, or a routine's name when it is one bare name
};

// Routines whose arguments at some positions (0-based) are callable text
// of their own: a quoted argument there, inside a text, is read as such.
using TextArguments = std::map<std::string, std::vector<std::size_t>>;  // upper-case name -> positions

namespace scan_detail {

inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

inline std::string_view trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

inline bool bareName(std::string_view s) {
    return !s.empty() && identStart(s[0]) && std::all_of(s.begin(), s.end(), identChar);
}

// The arguments of the call whose "(" is at `open` in a text, as written.
inline std::vector<std::string_view> textArguments(std::string_view text, std::size_t open) {
    std::vector<std::string_view> out;
    int depth = 0;
    char quote = 0;
    std::size_t from = open + 1;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if ((c == ',' && depth == 0) || c == ')') {
            out.push_back(text.substr(from, i - from));
            from = i + 1;
            if (c == ')') break;
        }
    }
    return out;
}

}  // namespace scan_detail

// The routine names a text of that kind calls, as written.
inline std::vector<std::string> namesIn(std::string_view text, TextKind kind, const TextArguments& inner = {}) {
    using namespace scan_detail;
    const std::string_view t = trimmed(text);
    std::vector<std::string> out;
    if (t.empty()) return out;
    if (kind == TextKind::Name || (kind == TextKind::CallText && t.find('(') == std::string_view::npos)) {
        out.emplace_back(t);
        return out;
    }
    if (kind == TextKind::FieldText && bareName(t)) {
        out.emplace_back(t);
        return out;
    }
    char quote = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (!identStart(c) || (i > 0 && identChar(t[i - 1]))) continue;
        std::size_t end = i;
        while (end < t.size() && identChar(t[end])) ++end;
        std::size_t after = end;
        while (after < t.size() && t[after] == ' ') ++after;
        if (after < t.size() && t[after] == '(') {
            const std::string name(t.substr(i, end - i));
            out.push_back(name);
            if (const auto texts = inner.find(upper(name)); texts != inner.end()) {
                const std::vector<std::string_view> args = textArguments(t, after);
                for (std::size_t at : texts->second) {
                    const std::string_view a = at < args.size() ? trimmed(args[at]) : std::string_view();
                    if (a.size() < 2 || (a.front() != '"' && a.front() != '\'') || a.back() != a.front()) continue;
                    for (std::string& n : namesIn(a.substr(1, a.size() - 2), TextKind::CallText, inner))
                        out.push_back(std::move(n));
                }
            }
        }
        i = end - 1;
    }
    return out;
}

// ---- one file: tokens and scopes -------------------------------------------------------

// A file read for the check: its tokens, the match of every bracket, and
// the scope of every token (the "{" of the innermost block whose names it
// sees, -1 for the file).  The blocks of a namespace or of extern "C" are
// no scope of their own: what they declare is seen in the whole file.
struct SourceFile {
    std::vector<Token> tokens;
    std::vector<int> match;       // for "(", "[", "{" and their closers: the other one (-1 when unmatched)
    std::vector<int> scope;       // per token
    std::vector<int> paren;       // per token: the innermost "(" still open there (-1 for none)
    std::vector<bool> classBody;  // per token: true on the "{" of a class's body

    explicit SourceFile(std::vector<Token> t) : tokens(std::move(t)) {
        const int n = static_cast<int>(tokens.size());
        match.assign(tokens.size(), -1);
        scope.assign(tokens.size(), -1);
        paren.assign(tokens.size(), -1);
        classBody.assign(tokens.size(), false);
        std::vector<int> open, parens;
        std::vector<std::pair<int, bool>> blocks;  // "{" and whether it is a scope
        for (int i = 0; i < n; ++i) {
            const std::string& x = tokens[i].text;
            for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
                if (b->second) {
                    scope[i] = b->first;
                    break;
                }
            paren[i] = parens.empty() ? -1 : parens.back();
            if (tokens[i].kind != Token::Punct) continue;
            if (x == "(" || x == "[" || x == "{") {
                open.push_back(i);
                if (x == "(") parens.push_back(i);
                if (x == "{") {
                    const std::string kind = blockKind(i);
                    blocks.emplace_back(i, kind != "namespace");
                    classBody[i] = kind == "class";
                }
            } else if ((x == ")" || x == "]" || x == "}") && !open.empty()) {
                match[i] = open.back();
                match[open.back()] = i;
                open.pop_back();
                if (x == ")" && !parens.empty()) parens.pop_back();
                if (x == "}" && !blocks.empty()) blocks.pop_back();
            }
        }
    }

    bool is(int i, std::string_view text) const {
        return i >= 0 && i < static_cast<int>(tokens.size()) && tokens[i].kind != Token::Text && tokens[i].text == text;
    }

    // Whether a declarator's name stands at `i`: a type, or a type and
    // "*", "&" or "const", before it.
    bool declaratorAt(int i) const {
        int p = i - 1;
        while (p >= 0 && (is(p, "*") || is(p, "&") || is(p, "&&") || is(p, "const"))) --p;
        if (p < 0) return false;
        if (tokens[p].text == ">") return true;
        static const char* const kNotTypes[] = {"return",   "else", "co_return", "throw",  "case",   "do",
                                                "co_await", "goto", "new",       "delete", "sizeof", "typeid"};
        return tokens[p].kind == Token::Ident &&
               std::find(std::begin(kNotTypes), std::end(kNotTypes), tokens[p].text) == std::end(kNotTypes);
    }

    // The end of the expression starting at `b`: the first ";" or ","
    // outside brackets, or the closer of the bracket it stands in.
    int expressionEnd(int b) const {
        const int n = static_cast<int>(tokens.size());
        for (int i = b; i < n; ++i) {
            const std::string& x = tokens[i].text;
            if (tokens[i].kind != Token::Punct) continue;
            if ((x == "(" || x == "[" || x == "{") && match[i] > i) i = match[i];
            else if (x == ";" || x == "," || x == ")" || x == "]" || x == "}") return i;
        }
        return n;
    }

    // The arguments (token ranges) of the call whose "(" is at `open`.
    std::vector<std::pair<int, int>> arguments(int open) const {
        std::vector<std::pair<int, int>> out;
        const int close = match[open];
        if (close < 0) return out;
        for (int b = open + 1; b < close;) {
            const int e = expressionEnd(b);
            out.emplace_back(b, std::min(e, close));
            if (e >= close) break;
            b = e + 1;
        }
        return out;
    }

    // The body of the function (or lambda) whose parameter list opens at
    // `open`: its "{", or -1 for a declaration without one.
    int bodyAfter(int open) const {
        const int n = static_cast<int>(tokens.size());
        if (open < 0 || match[open] < 0) return -1;
        for (int i = match[open] + 1; i < n; ++i) {
            if (is(i, "{")) return i;
            if (is(i, ";") || is(i, "=") || is(i, ")") || is(i, ",") || is(i, "}")) return -1;
        }
        return -1;
    }

    // The scopes `i` sees, innermost first, the file last (-1).
    std::vector<int> scopesOf(int i) const {
        std::vector<int> out;
        for (int s = scope[i]; s >= 0; s = scope[s]) out.push_back(s);
        out.push_back(-1);
        return out;
    }

private:
    // What the "{" at `i` opens: "namespace" (a namespace or linkage
    // block), "class" (a class's body) or "" (any other block).
    std::string blockKind(int i) const {
        bool klass = false;
        for (int j = i - 1; j >= 0; --j) {
            const Token& t = tokens[j];
            if (t.kind == Token::Text) continue;
            if (t.text == ";" || t.text == "{" || t.text == "}") break;
            if (t.text == "namespace" || (t.text == "extern" && j + 1 < i && tokens[j + 1].kind == Token::Text))
                return "namespace";
            if (t.text == "(" || t.text == ")" || t.text == "=") return "";
            if (t.kind == Token::Ident && (t.text == "struct" || t.text == "class" || t.text == "union")) klass = true;
        }
        return klass ? "class" : "";
    }
};

// ---- what a value holds ------------------------------------------------------------------

// A value as the sources write it.
struct Reading {
    bool known = false;              // `texts` are all it may hold
    std::vector<std::string> texts;  // when known
    bool ambiguous = false;          // names a constant declared twice where it is used
    std::string written;             // the tokens as written
};

// A declaration of a name: a constant with its literal, or anything else
// (a variable, a parameter) that hides the names outside it.
struct Declaration {
    int at = 0;
    int scope = -1;  // the "{" of the block it is declared in, -1 for the file
    std::optional<std::string> value;
};

// A function that takes a routine's name or callable text.
struct Callee {
    std::string name;
    std::size_t argument = 0;  // the argument (0-based) that holds it
    TextKind kind = TextKind::Name;
    std::string onlyIn;           // a file-local function: the one file it is called in ("" = any)
    bool argumentsMatter = true;  // a value that is not read must be accounted for
};

struct CallSite {
    std::string file;  // relative to the source root
    int line = 0;
    const Callee* callee = nullptr;
    Reading value;  // the argument
};

// A value written where a routine's name is kept: a member, or an element
// of an array a function builds.
struct WriteSite {
    std::string file;
    int line = 0;
    std::string target;  // the member or the variable
    int element = -1;    // the element written, -1 for the whole
    Reading value;
};

class SourceTree {
public:
    // The .cpp and .h files of the folders under `root`.
    SourceTree(const std::filesystem::path& root, const std::vector<std::string>& folders) {
        for (const std::string& folder : folders) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root / folder)) {
                const std::string ext = e.path().extension().string();
                if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                files_.emplace(std::filesystem::relative(e.path(), root).generic_string(),
                               SourceFile(tokenize(text.str())));
            }
        }
    }
    // Files given as text, by name.
    explicit SourceTree(const std::map<std::string, std::string>& texts) {
        for (const auto& [name, text] : texts) files_.emplace(name, SourceFile(tokenize(text)));
    }

    std::size_t fileCount() const { return files_.size(); }

    // Every call of the callees, with the argument each takes the name from.
    std::vector<CallSite> calls(const std::vector<Callee>& callees) const {
        std::vector<CallSite> out;
        for (const auto& [file, f] : files_) {
            const std::vector<Token>& t = f.tokens;
            for (int i = 0; i + 1 < static_cast<int>(t.size()); ++i) {
                if (t[i].kind != Token::Ident || t[i + 1].text != "(" || declaration(f, i)) continue;
                std::vector<std::pair<int, int>> args;
                bool argsRead = false;
                for (const Callee& c : callees) {
                    if (c.name != t[i].text || (!c.onlyIn.empty() && c.onlyIn != file)) continue;
                    if (!argsRead) args = f.arguments(i + 1), argsRead = true;
                    if (c.argument >= args.size()) continue;
                    const auto [b, e] = args[c.argument];
                    if (e - b == 1 && t[b].kind == Token::Other) continue;  // a number: not a name
                    out.push_back({file, t[i].line, &c, read(file, b, e)});
                }
            }
        }
        return out;
    }

    // Every value written to the members: "x.member = ...", "p->member =
    // ...", a designated initialiser, a class's default initialiser or a
    // constructor's member initialiser; a compound assignment or a
    // modifying call is a write of a value not known.
    std::vector<WriteSite> memberWrites(const std::vector<std::string>& members) const {
        std::vector<WriteSite> out;
        for (const auto& [file, f] : files_) {
            const std::vector<Token>& t = f.tokens;
            const int n = static_cast<int>(t.size());
            for (int i = 1; i + 1 < n; ++i) {
                if (t[i].kind != Token::Ident || std::find(members.begin(), members.end(), t[i].text) == members.end())
                    continue;
                const bool member = f.is(i - 1, ".") || f.is(i - 1, "->");
                const bool inClass = f.scope[i] >= 0 && f.classBody[f.scope[i]] && f.declaratorAt(i);
                const bool initialiser = (f.is(i - 1, ":") || f.is(i - 1, ",")) && f.paren[i] < 0 &&
                                         (f.is(i + 1, "(") || f.is(i + 1, "{")) && !inClass;
                std::optional<Reading> value;
                if ((member || inClass) && f.is(i + 1, "=")) {
                    value = read(file, i + 2, f.expressionEnd(i + 2));
                } else if ((inClass || initialiser) && (f.is(i + 1, "{") || f.is(i + 1, "(")) && f.match[i + 1] > 0) {
                    value = read(file, i + 2, f.match[i + 1]);
                } else if (member && modifies(f, i + 1)) {
                    value = Reading{};
                    value->written = t[i + 1].text + (f.is(i + 1, ".") ? t[i + 2].text : "=") + "...";
                }
                if (value) out.push_back({file, t[i].line, t[i].text, -1, std::move(*value)});
            }
        }
        return out;
    }

    // Every value written to `variable` inside `function` of `file`:
    // "variable[N] = ..." (element N), the elements of a braced
    // initialiser, and anything else that changes it (element -1).  None
    // when the file has no such function.
    std::optional<std::vector<WriteSite>> elementWrites(const std::string& file, const std::string& function,
                                                        const std::string& variable) const {
        const auto found = files_.find(file);
        if (found == files_.end()) return std::nullopt;
        const SourceFile& f = found->second;
        const std::vector<Token>& t = f.tokens;
        int body = -1;
        for (int i = 0; i + 1 < static_cast<int>(t.size()) && body < 0; ++i)
            if (t[i].text == function && f.is(i + 1, "(") && f.scope[i] == -1) body = f.bodyAfter(i + 1);
        if (body < 0) return std::nullopt;
        std::vector<WriteSite> out;
        for (int i = body + 1; i < f.match[body]; ++i) {
            if (t[i].kind != Token::Ident || t[i].text != variable || f.is(i - 1, ".") || f.is(i - 1, "->")) continue;
            WriteSite w{file, t[i].line, variable, -1, {}};
            if (f.is(i + 1, "[") && f.match[i + 1] > 0 && f.is(f.match[i + 1] + 1, "=")) {
                const int close = f.match[i + 1];
                w.value = read(file, close + 2, f.expressionEnd(close + 2));
                if (close == i + 3 && t[i + 2].kind == Token::Other &&
                    std::all_of(t[i + 2].text.begin(), t[i + 2].text.end(), [](char c) { return std::isdigit(c); }))
                    w.element = std::stoi(t[i + 2].text);
                else w.value = Reading{false, {}, false, "[...]=..."};
                out.push_back(std::move(w));
            } else if (f.declaratorAt(i) && (f.is(i + 1, "{") || (f.is(i + 1, "=") && f.is(i + 2, "{")))) {
                const int open = f.is(i + 1, "{") ? i + 1 : i + 2;
                int element = 0;
                for (const auto& [b, e] : f.arguments(open)) {  // a braced list splits as arguments do
                    out.push_back({file, t[b].line, variable, element++, read(file, b, e)});
                }
            } else if (f.is(i + 1, "=") || modifies(f, i + 1)) {
                w.value.written = "changed";
                out.push_back(std::move(w));
            }
        }
        return out;
    }

    // What the tokens [b, e) of `file` hold.
    Reading read(const std::string& file, int b, int e) const {
        const SourceFile& f = files_.at(file);
        const std::vector<Token>& t = f.tokens;
        Reading r;
        for (int i = b; i < e; ++i) r.written += t[i].kind == Token::Text ? "\"" + t[i].text + "\"" : t[i].text;
        if (b >= e) {
            r.known = true;
            return r;
        }
        // A choice: what either branch holds.
        for (int i = b; i < e; ++i) {
            if ((f.is(i, "(") || f.is(i, "[") || f.is(i, "{")) && f.match[i] > i) i = f.match[i];
            else if (f.is(i, "?")) {
                int depth = 0, colon = -1;
                for (int j = i + 1; j < e && colon < 0; ++j) {
                    if ((f.is(j, "(") || f.is(j, "[") || f.is(j, "{")) && f.match[j] > j) j = f.match[j];
                    else if (f.is(j, "?")) ++depth;
                    else if (f.is(j, ":") && depth-- == 0) colon = j;
                }
                if (colon < 0) break;
                Reading yes = read(file, i + 1, colon), no = read(file, colon + 1, e);
                r.known = yes.known && no.known;
                r.ambiguous = yes.ambiguous || no.ambiguous;
                if (r.known) {
                    r.texts = yes.texts;
                    r.texts.insert(r.texts.end(), no.texts.begin(), no.texts.end());
                }
                return r;
            }
        }
        // A text wrapped in a conversion: std::string("..."), rt::Value(...).
        int w = b;
        if (e - b >= 3 && t[b].kind == Token::Ident && f.is(b + 1, "::") && (t[b].text == "std" || t[b].text == "rt"))
            w = b + 2;
        static const char* const kWrappers[] = {"string", "string_view", "Value"};
        if (w + 1 < e && std::find(std::begin(kWrappers), std::end(kWrappers), t[w].text) != std::end(kWrappers) &&
            (f.is(w + 1, "(") || f.is(w + 1, "{")) && f.match[w + 1] == e - 1) {
            Reading inner = read(file, w + 2, e - 1);
            if (w + 2 == e - 1) inner.texts = {""};  // std::string()
            inner.written = r.written;
            return inner;
        }
        if (e - b == 1 && t[b].kind == Token::Text) {
            r.known = true;
            r.texts = {t[b].text};
        } else if (e - b == 1 && t[b].kind == Token::Ident) {
            const std::optional<std::vector<Declaration>> seen = visible(file, t[b].text, b);
            if (seen && seen->size() > 1) r.ambiguous = true;
            else if (seen && seen->front().value) {
                r.known = true;
                r.texts = {*seen->front().value};
            }
        }
        return r;
    }

private:
    // Whether the identifier at `i` is declared or defined there rather than
    // called: a type (or a declarator punctuation) stands before its name.
    static bool declaration(const SourceFile& f, int i) {
        const std::vector<Token>& t = f.tokens;
        int p = i;
        // Skip a qualifier chain: ns::name, ::name.
        while (p >= 2 && t[p - 1].text == "::" && t[p - 2].kind == Token::Ident) p -= 2;
        if (p >= 1 && t[p - 1].text == "::") --p;
        if (p == 0) return false;
        const Token& before = t[p - 1];
        if (before.text == "." || before.text == "->") return true;  // a member of something else
        if (before.kind == Token::Ident) {
            static const char* const kCallWords[] = {"return", "else", "co_return", "throw", "case", "do", "co_await"};
            return std::find(std::begin(kCallWords), std::end(kCallWords), before.text) == std::end(kCallWords);
        }
        return before.text == ">" || before.text == "*" || before.text == "&" || before.text == "~";
    }

    // Whether the tokens from `i` (after a name) change what it holds: a
    // compound assignment or a modifying member call.
    static bool modifies(const SourceFile& f, int i) {
        static const char* const kCompound[] = {"+", "-", "|", "&", "^", "*", "/", "%"};
        if (std::find(std::begin(kCompound), std::end(kCompound), f.tokens[i].text) != std::end(kCompound) &&
            f.is(i + 1, "="))
            return true;
        static const char* const kChanging[] = {"assign",    "append", "insert", "replace",      "swap",
                                                "push_back", "resize", "erase",  "emplace_back", "arr"};
        return f.is(i, ".") && i + 1 < static_cast<int>(f.tokens.size()) &&
               std::find(std::begin(kChanging), std::end(kChanging), f.tokens[i + 1].text) != std::end(kChanging);
    }

    // The declarations of `name` in a file: constants initialised with a
    // literal, and the variables and parameters of that name.
    static std::vector<Declaration> declarationsOf(const SourceFile& f, const std::string& name) {
        std::vector<Declaration> out;
        const std::vector<Token>& t = f.tokens;
        for (int i = 0; i + 1 < static_cast<int>(t.size()); ++i) {
            if (t[i].kind != Token::Ident || t[i].text != name || !f.declaratorAt(i)) continue;
            // A parameter (or a range-for variable): its scope is the body.
            if (f.paren[i] >= 0 && f.paren[i] > f.scope[i] &&
                (f.is(i + 1, ",") || f.is(i + 1, ")") || f.is(i + 1, "=") || f.is(i + 1, ":"))) {
                const int body = f.bodyAfter(f.paren[i]);
                if (body >= 0) out.push_back({i, body, std::nullopt});
                continue;
            }
            int init = i + 1;
            if (f.is(init, "[") && f.match[init] > init) init = f.match[init] + 1;
            if (!f.is(init, "=") && !f.is(init, "{") && !f.is(init, ";")) continue;
            Declaration d{i, f.scope[i], std::nullopt};
            bool constant = false;
            for (int b = i - 1; b >= 0; --b) {
                const std::string& x = t[b].text;
                if (t[b].kind == Token::Text) continue;
                if (x == ";" || x == "{" || x == "}" || x == "(" || x == ")") break;
                if (x == "const" || x == "constexpr") constant = true;
            }
            const int from = init + 1;
            const int to = f.is(init, "{") ? f.match[init] : f.expressionEnd(from);
            if (constant && to == from + 1 && t[from].kind == Token::Text) d.value = t[from].text;
            out.push_back(std::move(d));
        }
        return out;
    }

    // The declarations of `name` that the use at `at` sees: those of the
    // innermost scope that has any (one constant, or more than one when the
    // use is ambiguous), else the constants of that name the headers give.
    // None when nothing declares it.
    std::optional<std::vector<Declaration>> visible(const std::string& file, const std::string& name, int at) const {
        const SourceFile& f = files_.at(file);
        const std::vector<Declaration> all = declarationsOf(f, name);
        for (int s : f.scopesOf(at)) {
            std::vector<Declaration> here;
            for (const Declaration& d : all)
                if (d.scope == s && (d.at < at || (s >= 0 && f.classBody[s]))) here.push_back(d);
            if (here.empty()) continue;
            const bool oneValue = std::all_of(here.begin(), here.end(), [&](const Declaration& d) {
                return d.value && here.front().value && *d.value == *here.front().value;
            });
            if (oneValue) here.resize(1);
            else if (std::none_of(here.begin(), here.end(), [](const Declaration& d) { return d.value; }))
                here.resize(1);  // a variable: what it holds is not read here
            return here;
        }
        std::vector<Declaration> found;
        for (const auto& [other, g] : files_) {
            if (other == file || !other.ends_with(".h")) continue;
            for (const Declaration& d : declarationsOf(g, name))
                if (d.scope == -1 && d.value &&
                    std::none_of(found.begin(), found.end(), [&](const Declaration& x) { return x.value == d.value; }))
                    found.push_back(d);
        }
        if (found.empty()) return std::nullopt;
        return found;
    }

    std::map<std::string, SourceFile> files_;
};

// Lines for a failure message.
inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

}  // namespace rvz::testing
