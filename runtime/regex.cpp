/*
 * Compiles a pattern once into PCRE2 code held behind Regex's opaque Code, and gives each search
 * fresh match data sized from that code. A failed compile leaves code_ null and error_ holding
 * PCRE2's message and the error offset, so search answers nothing. A search copies the whole match
 * and each group out of the text as strings.
 */
#include "runtime/regex.h"

// Must be defined before pcre2.h so the plain PCRE2 names select the 8-bit library, which matches
// the byte string_views passed in.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace rt {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Owns the match data of one search; copying is deleted so the data is freed exactly once.
struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

Regex::Regex(std::string_view pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &errorCode,
                                     &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(errorCode, buffer, sizeof buffer);
        error_ = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " + std::to_string(errorOffset);
        return;
    }
    code_ = std::make_unique<Code>();
    code_->code = code;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<std::vector<std::string>> Regex::search(std::string_view text) const {
    if (!code_) return std::nullopt;
    MatchData match(code_->code);
    if (!match.data) return std::nullopt;
    const int rc =
        pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.data, nullptr);
    // Zero means the ovector was too small, and a negative code means no match or an error; either
    // one answers nothing.
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    std::vector<std::string> groups;
    uint32_t pairs = pcre2_get_ovector_count(match.data);
    uint32_t capture = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &capture);
    // The ovector can hold more pairs than the pattern has groups, so it is capped at the capture
    // count plus the whole match. For example, a pattern with two groups gives three elements.
    if (capture + 1 < pairs) pairs = capture + 1;
    for (uint32_t i = 0; i < pairs; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i], end = ovector[2 * i + 1];
        // An unset group, or a pair whose end lies before its begin, gives an empty string instead
        // of a substring.
        if (begin == PCRE2_UNSET || end < begin) groups.emplace_back();
        else groups.emplace_back(text.substr(begin, end - begin));
    }
    return groups;
}

}  // namespace rt
