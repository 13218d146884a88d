// A field of the bulk load's text (PostgreSQL COPY, MariaDB LOAD DATA):
// every byte the format escapes is escaped wherever it stands in a text,
// the scan passing over several bytes at a time included, and every other
// byte (accented letters, other control bytes) goes as it is.
#include <gtest/gtest.h>

#include <string>

#include "sqldriver/sqldrv_bulk.h"

namespace rvz {
namespace {

// The same field, escaped one byte at a time.
std::string escapedOneByOne(const std::string& text, bool pg) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += pg ? "" : "\\0"; break;
            default: out += c;
        }
    }
    return out;
}

std::string copyText(const std::string& text, bool pg) {
    std::string out = "|";  // what the row holds before the field stays
    appendCopyText(out, text, pg);
    return out.substr(1);
}

TEST(CopyText, EveryByteToEscapeIsEscapedWhereverItStands) {
    // Around them the bytes just beside the ones escaped, and high bytes.
    const std::string around = std::string("\xE7\xE3o [\x0E\x0F]\x7F\xFF\x80 ]]\x01\x1F[\x0B\x0C") + "abcdefghijklmnop";
    for (const bool pg : {false, true}) {
        for (const char c : {'\\', '\t', '\n', '\r', '\0'}) {
            for (std::size_t at = 0; at < around.size(); ++at) {
                std::string text = around;
                text[at] = c;
                SCOPED_TRACE(std::string(pg ? "COPY" : "LOAD DATA") + ", byte " + std::to_string(int(c)) + " at " +
                             std::to_string(at));
                EXPECT_EQ(copyText(text, pg), escapedOneByOne(text, pg));
                // And two of them in the same group of eight.
                text[(at + 3) % text.size()] = c;
                EXPECT_EQ(copyText(text, pg), escapedOneByOne(text, pg));
            }
        }
    }
}

TEST(CopyText, TextsWithNothingToEscapeGoAsTheyAre) {
    const std::string letters = "\xC7\xE3\xE9\xFF\x80\x7F\x0E\x1F ~abcdefghijklmnopqrstuvwxyz";
    for (std::size_t n = 0; n <= letters.size(); ++n) {
        EXPECT_EQ(copyText(letters.substr(0, n), false), letters.substr(0, n));
        EXPECT_EQ(copyText(letters.substr(n), true), letters.substr(n));
    }
    EXPECT_EQ(copyText(std::string(20, '\\'), false), std::string(40, '\\'));
    EXPECT_EQ(copyText(std::string(9, '\0'), false), "\\0\\0\\0\\0\\0\\0\\0\\0\\0");
    EXPECT_EQ(copyText(std::string(9, '\0'), true), "");
}

}  // namespace
}  // namespace rvz
