#pragma once
// Serialised values in text columns, and the binary serialiser under them.
//
// Text form: "!#SERIAL#!" + STR(length of the hex text, 10) + hex text of
// RT_SERIALIZE's bytes (two upper-case digits per byte).  The binary layout
// is documented in sqlserial.cpp.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

inline constexpr std::string_view kSerialMark = "!#SERIAL#!";

// Bytes of a value; code blocks serialise as nil.
std::string RT_SERIALIZE(const rt::Value& value);
// Value of bytes; nullopt when they are damaged or cut short.
std::optional<rt::Value> RT_DESERIALIZE(std::string_view bytes);

std::string SR_SERIALIZE1(const rt::Value& value);
std::string SR_SERIALIZE(const rt::Value& value);  // same as SR_SERIALIZE1
// Value of a serialised text; nil when the text is not a sound serialised
// form.
rt::Value SR_DESERIALIZE(std::string_view text);
// nullopt when the text is not a sound serialised form.
std::optional<rt::Value> SR_TRYDESERIALIZE(std::string_view text);
rt::Value SR_DESERIALIZE1(std::string_view bytes);
// True for a text the converters decode (at least 11 characters, mark first).
bool SR_ISSERIALIZED(std::string_view text);
// What a long-text column value reads as: the stored value of a serialised
// text (unless SR_SETSERIALIZEDSTRING is on), otherwise the text as a memo.
// A damaged serialised text comes back as the text, never lost.
rt::Value SR_TEXTCOLUMNVALUE(std::string_view text);

// XML form of an array, and back.
std::string SR_ARRAYTOXML(const rt::Value& array);
rt::Value SR_FROMXML(std::string_view xml);

}  // namespace rvz
