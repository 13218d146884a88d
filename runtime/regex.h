#pragma once
// Regular expressions of the run-time (Perl-compatible, over PCRE2): a
// compiled pattern and a search that answers the matched text and groups.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class Regex {
public:
    // Compiles `pattern`; a pattern that does not compile gives a Regex
    // whose ok() is false and whose error() says why.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool ok() const { return code_ != nullptr; }
    const std::string& error() const { return error_; }

    // The first match in `text`: element 0 is the whole match, then one
    // element per group (empty for a group that took no part).  Nothing
    // when there is no match or the pattern did not compile.
    std::optional<std::vector<std::string>> search(std::string_view text) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
    std::string error_;
};

}  // namespace rt
