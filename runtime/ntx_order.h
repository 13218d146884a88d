#pragma once
// One order of a DBF work area: an open NTX file and its compiled key.
#include <string>

#include "runtime/ntx_file.h"
#include "runtime/value.h"

namespace rt::ntx {

struct Order {
    NtxFile file;
    BlockRef key;
    BlockRef forCond;  // null: every record
    char type = 'C';
    std::string tag;  // file base name, upper case
};

}  // namespace rt::ntx
