// Fuzzes the SQL parser and the code generator with arbitrary statement
// text, as users and tables supply it.  A parse either fails with a code
// and a position inside the text, or gives a list that every database
// dialect can write out.  Only crashes, hangs and sanitizer reports count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sqldriver/sqlgen.h"
#include "sqldriver/sqlparser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        rvz::setParseErrorSink({});  // failures are expected here; keep the output clean
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rvz::SqlParseResult r = rvz::parseSql(text);
    if (!r.ok()) {
        if (r.error < 1 || r.position > size || r.operations.size() != 0) std::abort();
        return 0;
    }
    const rt::Value params = rt::arr({1, "x'\\", rt::Value(), rt::arr({2, "y"})});
    for (int id : {0, 1, 3, 11, 12, 13, 14, 19}) (void)rvz::SR_SQLCODEGEN(r.operations, params, id, id % 2 == 0);
    return 0;
}
