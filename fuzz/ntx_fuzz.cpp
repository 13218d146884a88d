// libFuzzer target over the NTX index reader.  The input is an index file
// laid over a small table of 50 records; the file is opened through the
// DBF driver's order list (header checks, key compilation) and walked both
// ways, sought, counted, and changed (an insert and a removal through a
// key change), and the tree check runs over the raw file.  Faults must come
// back as run-time errors, never as crashes, hangs or reads outside the
// buffers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "runtime/error.h"
#include "runtime/ntx_file.h"
#include "runtime/workarea.h"

namespace {

const std::string& scratch() {
    static const rvzfuzz::ScratchFolder dir("rvz-ntx-fuzz");
    return dir.path();
}

// The table the index is laid over: C001 C(6), C002 N(6).
const std::string& table() {
    static const std::string path = [] {
        const std::string p = scratch() + "/t.dbf";
        rt::protect([&] {
            rt::dbCreate(p, rt::arr({rt::arr({"C001", "C", 6, 0}), rt::arr({"C002", "N", 6, 0})}), "", true, "MK");
            for (int i = 0; i < 50; ++i) {
                rt::dbAppend();
                rt::fieldPutByName("C001", rt::Value(std::to_string(100000 + i * 37 % 50)));
                rt::fieldPutByName("C002", rt::Value(i));
            }
        });
        rt::workAreas().closeAll();
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dbf = table();
    const std::string ntx = scratch() + "/i.ntx";
    {
        std::ofstream out(ntx, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        rt::ntx::NtxFile f;
        rt::ntx::Fault fault;
        if (f.open(ntx, false, true, fault)) f.check();
    }
    rt::protect([&] {
        rt::OpenInfo info;
        info.name = dbf;
        info.alias = "FUZZ";
        info.shared = false;
        info.area = 1;
        if (!rt::workAreas().use(info)) return;
        rt::WorkArea* w = rt::currentArea();
        if (!w->orderListAdd(ntx)) return;
        int n = 0;
        for (rt::dbGoTop(); !rt::isEof() && n < 200; rt::dbSkip(1), ++n) {}
        for (rt::dbGoBottom(); !rt::isBof() && n < 400; rt::dbSkip(-1), ++n) {}
        rt::protect([&] { rt::dbSeek(rt::Value("1000"), true); });
        rt::protect([&] { rt::dbSeek(rt::Value(7), false, true); });
        rt::protect([&] { w->orderInfo(rt::dboi::KeyCount); });
        rt::protect([&] {
            rt::dbGoTo(3);
            rt::fieldPutByName("C001", rt::Value("zzzzzz"));
            rt::fieldPutByName("C002", rt::Value(-3));
            rt::dbCommit();
        });
    });
    rt::workAreas().closeAll();
    return 0;
}
