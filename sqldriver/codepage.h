#pragma once
// Texts a server keeps in UTF-8 (or another character set) brought into the
// single-byte code page of the DBF files, 1252, in which the suite writes
// its texts.
//
// Each character of Latin-1 (U+0000 to U+00FF) is its own byte: the suite's
// texts travel through sessions in Latin-1, so a UTF8 database holds the
// suite's 0x80 as U+0080, and it comes back as 0x80.  Each of the 27
// characters code page 1252 adds in 0x80 to 0x9F (the euro sign, curly
// quotes, dashes, Š, Œ, Ÿ ...) is its byte there.  Any other character, and
// a byte that is no part of a UTF-8 character, becomes "?", and is counted:
// the reader tells where that happened.
#include <cstddef>

namespace rvz {

// Converts `len` bytes of UTF-8 at `text` where they stand (the result
// never takes more room) and answers the new length; `replaced` counts the
// characters written as "?".
std::size_t utf8ToDbfCodePage(char* text, std::size_t len, std::size_t& replaced);

}  // namespace rvz
