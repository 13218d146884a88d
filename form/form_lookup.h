#pragma once
// Looking a code up in the current work area for the form and its insert
// lock, and putting the area's order and record back afterwards.
#include <cstdint>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Remembers the current area's controlling order and record and restores
// both when it goes out of scope (the area must still be current then or
// be named by number: it is restored by number).
class PosicaoGuardada {
public:
    PosicaoGuardada();
    ~PosicaoGuardada();
    PosicaoGuardada(const PosicaoGuardada&) = delete;
    PosicaoGuardada& operator=(const PosicaoGuardada&) = delete;

private:
    int area_ = 0;
    rt::Value ordem_;
    std::int64_t registro_ = 0;
};

// Looks `key` up in the current area: through order `order` when the table
// has orders (exact seek), else by reading the rows and comparing the field
// `field` (the first field when empty; texts compared without trailing
// blanks).  Leaves the area on the
// record found (or at the end) and answers whether it was found.
bool procurarCodigo(int order, std::string_view field, const rt::Value& key);

}  // namespace rvz
