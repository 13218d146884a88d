#pragma once
// Texts a server keeps in UTF-8 (or another character set) brought into the
// single-byte code page of the DBF files, 1252, in which the suite writes
// its texts.
//
// Each character of U+00A0 to U+00FF (and of ASCII) is its own byte, as in
// 1252.  Each of the 27 characters code page 1252 adds in 0x80 to 0x9F (the
// euro sign, curly quotes, dashes, Š, Œ, Ÿ ...) is its byte there.  What
// U+0080 to U+009F (the C1 controls, no characters of 1252) stand for
// depends on how the suite's texts reach the server (C1Controls).  Any
// other character, and a byte that is no part of a UTF-8 character, becomes
// "?", and is counted: the reader tells where that happened.
#include <cstddef>

namespace rvz {

enum class C1Controls {
    // The suite's own bytes 0x80 to 0x9F: PostgreSQL sessions speak
    // Latin-1, so a UTF8 database holds the suite's 0x80 (its euro sign) as
    // U+0080, and it comes back as 0x80.  (A LATIN1 database holds the byte
    // itself; nothing tells it from a U+0080 another program wrote.)
    SuiteBytes,
    // Characters 1252 does not hold, written "?" and counted, but for the
    // five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D):
    // MySQL/MariaDB's latin1, in which the suite's sessions speak, is 1252
    // with those five as U+0081 ... U+009D, so they are the suite's bytes.
    // The suite's euro sign reaches such a server as U+20AC.
    OnlyUndefinedBytes,
};

// Converts `len` bytes of UTF-8 at `text` where they stand (the result
// never takes more room) and answers the new length; `replaced` counts the
// characters written as "?".
std::size_t utf8ToDbfCodePage(char* text, std::size_t len, std::size_t& replaced,
                              C1Controls c1 = C1Controls::SuiteBytes);

}  // namespace rvz
