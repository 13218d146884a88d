#pragma once
// The run-time's string cipher.
//
// Whole texts (the station settings file, stored site data) are enciphered
// under a key text held in a global setting.  Two schemes exist:
//
// Current scheme (what encipher() writes), authenticated:
//   bytes 0-3   magic "RVZC"
//   byte  4     format version 2
//   bytes 5-16  12-byte random nonce
//   then        the AES-256-GCM ciphertext (as long as the plain text)
//   last 16     the GCM tag
//   The AES key is PBKDF2-HMAC-SHA256 of the key text with the fixed salt
//   "rvz.string-cipher.v2" and 20000 rounds; the 5-byte header is bound in
//   as additional authenticated data.  A changed byte anywhere, a wrong key
//   or a truncated text makes decipher() answer nullopt.
//
// Older scheme (format version 1, files written before the authenticated
// format): no header; every byte is XORed with a key stream made of
// SHA-256(key text + 4-byte big-endian block counter) blocks.  It is its
// own inverse and cannot tell a wrong key, so readers check the result for
// a known marker.  Kept only to read older files; nothing writes it except
// tools that prepare such files for tests.
#include <optional>
#include <string>
#include <string_view>

namespace rt {

std::string encipher(std::string_view plain, std::string_view key);
std::optional<std::string> decipher(std::string_view data, std::string_view key);

// True when `data` starts with the current scheme's header.
bool isCurrentCipherText(std::string_view data);

// The older scheme, both ways.
std::string legacyCipher(std::string_view data, std::string_view key);

}  // namespace rt
