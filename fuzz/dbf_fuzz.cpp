// libFuzzer target over the DBF header parser, the field decoders and the
// memo readers.  The input is split into a table file and a memo file
// (the first two bytes give the table part's length); both are written to
// a scratch folder and opened read-only through the DBF driver, and every
// field of every record is read.  Faults must come back as run-time
// errors, never as crashes, hangs or reads outside the buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "runtime/dbf_field.h"
#include "runtime/dbf_header.h"
#include "runtime/error.h"
#include "runtime/workarea.h"

namespace {

const std::string& scratch() {
    static const rvzfuzz::ScratchFolder dir("rvz-dbf-fuzz");
    return dir.path();
}

void put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The pure layer: header and records straight from the bytes.
void decodeDirect(std::string_view bytes) {
    rt::dbf::Header h;
    if (!rt::dbf::parseHeader(bytes, bytes.size(), true, h).empty()) return;
    for (std::uint32_t r = 0; r < h.recCount && r < 2000; ++r) {
        const std::size_t at = h.headerLen + static_cast<std::size_t>(r) * h.recLen;
        if (at + h.recLen > bytes.size()) break;
        for (const auto& f : h.fields) {
            std::string_view raw =
                bytes.substr(at + static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.len));
            if (f.type == 'M') {
                std::uint32_t block = 0;
                rt::dbf::decodeMemoPointer(f, raw, block);
            } else {
                rt::Value v;
                rt::dbf::decodeField(f, raw, v);
                // The number's text for its own field and for a wider one.
                std::string text;
                if (v.isNumber()) {
                    rt::dbf::formatNumber(v, f.len, f.dec, text);
                    rt::dbf::formatNumber(v, 40, f.dec > 2 ? f.dec - 2 : 0, text);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t tableLen = static_cast<std::size_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    if (tableLen > size) tableLen = size;
    decodeDirect(std::string_view(reinterpret_cast<const char*>(data), tableLen));

    const std::string base = scratch() + "/t";
    put(base + ".dbf", data, tableLen);
    put(base + ".dbt", data + tableLen, size - tableLen);
    put(base + ".fpt", data + tableLen, size - tableLen);
    rt::protect([&] {
        rt::OpenInfo info;
        info.name = base + ".dbf";
        info.alias = "FUZZ";
        info.shared = false;
        info.readOnly = true;
        info.area = 1;
        if (!rt::workAreas().use(info)) return;
        int n = 0;
        for (rt::dbGoTop(); !rt::isEof() && n < 2000; rt::dbSkip(1), ++n) {
            for (int f = 1; f <= rt::fCount(); ++f) {
                rt::protect([&] { rt::fieldGet(f); });
            }
        }
        rt::dbGoBottom();
        rt::dbSkip(-1);
    });
    rt::workAreas().closeAll();
    return 0;
}
