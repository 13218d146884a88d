#pragma once
// Small helpers the tests share for files and for running the real program.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvz::testing {

// The whole file, bytes as they are ("" when it cannot be read).
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The roviveza executable under test: $RVZ_EXE, else the one built beside
// the test binaries' folder.
inline std::string programPath() {
    if (const char* e = std::getenv("RVZ_EXE")) return e;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "roviveza").string();
}

// The export report's row of a record refused from a file without a key:
// its record number, then that number again under "recno()".
inline std::string reportRowWithoutKey(long long recno) {
    const std::string n = std::to_string(recno);
    return std::string(10 - n.size(), ' ') + n + "   " + n + std::string(40 - n.size(), ' ') + "recno()";
}

// A text as one single-quoted word for /bin/sh.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace rvz::testing
