#pragma once
// Reads the program's sources for the places that call a routine by name:
// a light C++ tokenizer (comments and preprocessor lines dropped, adjacent
// string literals joined), the calls of a given set of functions with their
// first argument, and that argument's text when it is a literal or a
// constant initialised with one.  What the program does with the names is
// the test's business (tests/startup/program_routines_test.cpp).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// A function that takes a routine name (or callable text) first.
struct Callee {
    std::string name;
    bool callText = false;        // its argument is callable text
    std::string onlyIn;           // a file-local function: the one file it is called in ("" = any)
    bool argumentsMatter = true;  // a non-literal argument must be accounted for
};

struct CallSite {
    std::string file;  // relative to the source root
    int line = 0;
    const Callee* callee = nullptr;
    std::optional<std::string> literal;  // the first argument's text, when known
    std::string argument;                // the first argument as written
};

// The value of a constant `name` initialised with a literal in `tokens`
// ("const... name = "..."" or "name{"..."}", const or constexpr somewhere
// in its declaration): a variable given a literal somewhere is not one.
inline std::optional<std::string> constantIn(const std::vector<Token>& tokens, const std::string& name) {
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Ident || tokens[i].text != name) continue;
        const std::string& op = tokens[i + 1].text;
        if ((op != "=" && op != "{") || tokens[i + 2].kind != Token::Text) continue;
        if (i + 3 < tokens.size() && tokens[i + 3].text != ";" && tokens[i + 3].text != "}" &&
            tokens[i + 3].text != ",")
            continue;
        bool constant = false;
        for (std::size_t b = i; b-- > 0;) {
            const std::string& x = tokens[b].text;
            if (x == ";" || x == "{" || x == "}" || x == "(" || x == ")") break;
            if (x == "const" || x == "constexpr") constant = true;
        }
        if (constant) return tokens[i + 2].text;
    }
    return std::nullopt;
}

class SourceTree {
public:
    SourceTree(const std::filesystem::path& root, const std::vector<std::string>& folders) : root_(root) {
        for (const std::string& folder : folders) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root / folder)) {
                const std::string ext = e.path().extension().string();
                if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                files_[std::filesystem::relative(e.path(), root).generic_string()] = tokenize(text.str());
            }
        }
    }

    std::size_t fileCount() const { return files_.size(); }

    // Every call of the callees, with its first argument.
    std::vector<CallSite> calls(const std::vector<Callee>& callees) const {
        std::vector<CallSite> out;
        for (const auto& [file, tokens] : files_) {
            for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
                if (tokens[i].kind != Token::Ident || tokens[i + 1].text != "(") continue;
                const auto callee = std::find_if(callees.begin(), callees.end(), [&](const Callee& c) {
                    return c.name == tokens[i].text && (c.onlyIn.empty() || c.onlyIn == file);
                });
                if (callee == callees.end() || declaration(tokens, i)) continue;
                CallSite site{file, tokens[i].line, &*callee, std::nullopt, {}};
                std::vector<const Token*> arg = firstArgument(tokens, i + 1);
                for (const Token* t : arg) site.argument += t->text;
                if (arg.size() == 1 && arg[0]->kind == Token::Text) site.literal = arg[0]->text;
                else if (arg.size() == 1 && arg[0]->kind == Token::Ident) site.literal = constant(file, arg[0]->text);
                else if (arg.size() == 1 && arg[0]->kind == Token::Other) continue;  // a number: not a name
                out.push_back(std::move(site));
            }
        }
        return out;
    }

private:
    // A constant of the file, else the one of that name in the headers.
    std::optional<std::string> constant(const std::string& file, const std::string& name) const {
        if (auto v = constantIn(files_.at(file), name)) return v;
        std::optional<std::string> found;
        for (const auto& [other, tokens] : files_) {
            if (other == file || !other.ends_with(".h")) continue;
            if (auto v = constantIn(tokens, name)) {
                if (found && *found != *v) return std::nullopt;  // ambiguous
                found = v;
            }
        }
        return found;
    }

    // Whether the identifier at `i` is declared or defined there rather than
    // called: a type (or a declarator punctuation) stands before its name.
    static bool declaration(const std::vector<Token>& t, std::size_t i) {
        std::size_t p = i;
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

    // The tokens of the first argument of the call whose "(" is at `open`.
    static std::vector<const Token*> firstArgument(const std::vector<Token>& t, std::size_t open) {
        std::vector<const Token*> out;
        int depth = 0;
        for (std::size_t i = open + 1; i < t.size(); ++i) {
            const std::string& x = t[i].text;
            if (t[i].kind == Token::Punct) {
                if (x == "(" || x == "[" || x == "{") ++depth;
                else if (x == ")" || x == "]" || x == "}") {
                    if (depth == 0) break;
                    --depth;
                } else if (x == "," && depth == 0) break;
            }
            out.push_back(&t[i]);
        }
        return out;
    }

    std::filesystem::path root_;
    std::map<std::string, std::vector<Token>> files_;
};

// The routine names a callable text calls: the trimmed text itself when it
// holds no "(", otherwise every name followed by "(" outside quotes.
inline std::vector<std::string> namesInCallText(std::string_view text) {
    std::vector<std::string> out;
    if (text.find('(') == std::string_view::npos) {
        const auto b = text.find_first_not_of(' ');
        if (b != std::string_view::npos) out.emplace_back(text.substr(b, text.find_last_not_of(' ') - b + 1));
        return out;
    }
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (!scan_detail::identStart(c) || (i > 0 && scan_detail::identChar(text[i - 1]))) continue;
        std::size_t end = i;
        while (end < text.size() && scan_detail::identChar(text[end])) ++end;
        std::size_t after = end;
        while (after < text.size() && text[after] == ' ') ++after;
        if (after < text.size() && text[after] == '(') out.emplace_back(text.substr(i, end - i));
        i = end - 1;
    }
    return out;
}

// Lines for a failure message.
inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

}  // namespace rvz::testing
