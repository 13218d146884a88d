#pragma once
// Money values written out in Portuguese words, as cheques and promissory
// notes print them ("CENTO E VINTE E TRES REAIS E QUARENTA CENTAVOS").
// Upper case and without accents, like every text the suite prints.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// The words of one group of up to three digits ("101" -> "CENTO E UM",
// "100" -> "CEM"); "" for "000", for an empty text and for anything that
// is not digits.
std::string STR111(std::string_view digits);

// The value in words with its currency: whole reais (thousands, millions,
// billions, three digits at a time) and the cents rounded to two places.
// A negative value is written by its size; zero gives "ZERO REAIS"; a value
// of a trillion or more, or one that is not a number, gives "".
std::string G_EXTENS(const rt::Value& value);

}  // namespace rvz
