#pragma once
// Index keys as bytes: the value of a key expression turned into the bytes
// the NTX file compares, so byte order is key order.
//   C  the text, blank-padded (or cut) to the key size
//   N  STR(value, size, dec) with leading blanks as zeros; a negative number
//      has its digits mirrored below "0" so it sorts under every positive
//      one and under smaller magnitudes
//   D  DTOS ("yyyymmdd", blanks for the empty date)
//   L  "T" or "F"
#include <optional>
#include <string>

#include "runtime/value.h"

namespace rt::ntx {

// The key type a value gives ('C', 'N', 'D', 'L'), or 0 when it cannot key
// an index.
char keyType(const Value& v);

// The key bytes of `v` for an index of type `type`; nullopt when the value
// is of another type.  A seek key (`partial`) of type C keeps its own
// length (cut to the key size), so it matches every key it begins.
std::optional<std::string> keyBytes(const Value& v, char type, std::size_t size, int dec, bool partial = false);

// The key size and decimals a value asks for when an index is created.
void keyShape(const Value& v, std::size_t& size, int& dec);

}  // namespace rt::ntx
