// UTF-8 texts of the servers brought into the DBF's code page (1252):
// Latin-1 characters as their bytes (the suite's own texts come back as
// they were sent), the characters 1252 adds as its bytes, anything else as
// "?", counted.
#include <gtest/gtest.h>

#include <string>

#include "sqldriver/codepage.h"

namespace rvz {
namespace {

TEST(CodePage, Utf8BecomesTheDbfBytesOrCountedQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string dbf;
        std::size_t replaced;
    } cases[] = {
        {"plain ascii\t\r\n", "plain ascii\t\r\n", 0},
        {"a\xC3\xA7\xC3\xA3o \xC3\x89", "a\xE7\xE3o \xC9", 0},                    // Latin-1 letters
        {"\xC2\x80\xC2\x81\xC2\x9F\xC2\xA0\xC3\xBF", "\x80\x81\x9F\xA0\xFF", 0},  // U+0080..U+00FF, as sent in Latin-1
        {"10 \xE2\x82\xAC", "10 \x80", 0},                                        // the euro sign of 1252
        {"\xE2\x80\x9C"
         "a\xE2\x80\x9D \xE2\x80\x93 \xC5\x92\xC5\xB8\xE2\x84\xA2",
         "\x93"
         "a\x94 \x96 \x8C\x9F\x99",
         0},
        {"ok \xF0\x9F\x98\x80", "ok ?", 1},  // four bytes, one character
        {"\xE4\xB8\xAD\xE6\x96\x87", "?\?", 2},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "?\xF3"
         "d?",
         2},
        // Bytes that are no UTF-8: each one "?".
        {"a\xFF"
         "b",
         "a?b", 1},
        {"\xC3", "?", 1},              // cut short at the end
        {"\xC0\xAF", "?\?", 2},        // an overlong form
        {"\xED\xA0\x80", "?\?\?", 3},  // a surrogate
        {"\xE2\x82"
         "x",
         "?\?x", 2},  // a sequence broken off
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.utf8;
        std::size_t replaced = 99;
        const std::size_t n = utf8ToDbfCodePage(text.data(), text.size(), replaced);
        EXPECT_EQ(text.substr(0, n), c.dbf) << c.utf8;
        EXPECT_EQ(replaced, c.replaced) << c.utf8;
    }
}

// Where the suite's sessions speak MySQL/MariaDB's latin1 (1252 with its
// five undefined bytes as U+0081 ... U+009D), the other C1 controls are no
// text of the suite: chr(128) is no euro sign, chr(159) no Y with diaeresis.
TEST(CodePage, OnMariaDbTheC1ControlsOtherThan1252sGapsAreQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string dbf;
        std::size_t replaced;
    } cases[] = {
        {"\xC2\x80 \xE2\x82\xAC", "? \x80", 1},                                   // U+0080, then the euro sign
        {"\xC2\x9F \xC5\xB8", "? \x9F", 1},                                       // U+009F, then Y with diaeresis
        {"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x81\x8D\x8F\x90\x9D", 0},  // the five gaps of 1252
        {"\xC2\x85\xC2\x9E\xC2\xA0\xC3\xBF", "?\?\xA0\xFF", 2},
    };
    for (const Case& c : cases) {
        std::string text = c.utf8;
        std::size_t replaced = 99;
        const std::size_t n = utf8ToDbfCodePage(text.data(), text.size(), replaced, C1Controls::OnlyUndefinedBytes);
        EXPECT_EQ(text.substr(0, n), c.dbf) << c.utf8;
        EXPECT_EQ(replaced, c.replaced) << c.utf8;
    }
}

}  // namespace
}  // namespace rvz
