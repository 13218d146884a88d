#pragma once
// Small helpers for the table tests: a scratch folder that is removed
// afterwards, whole-file writes, a byte builder for hand-made
// DBF images, and a way to run code and keep the run-time error it raised.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"
#include "runtime/error.h"
#include "runtime/workarea.h"

namespace rvz::testing {

// A scratch folder for table files, named by their file names.
class ScratchDir : public ScratchFolder {
public:
    ScratchDir() : ScratchFolder("rvz-tables") {}
    std::string file(const std::string& name) const { return (path() / name).string(); }
};

inline void writeFile(const std::string& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The error `body` raised, or nullopt when it ran clean.
inline std::optional<rt::Error> raised(const std::function<void()>& body) { return rt::protect(body); }

// Builds a dBase III image field by field.
class DbfImage {
public:
    explicit DbfImage(std::uint8_t version = 0x03) : version_(version) {}
    DbfImage& field(const std::string& name, char type, int len, int dec = 0) {
        std::string d(32, '\0');
        for (std::size_t i = 0; i < name.size(); ++i) d[i] = name[i];
        d[11] = type;
        d[16] = static_cast<char>(len & 0xFF);
        d[17] = static_cast<char>(type == 'C' ? (len >> 8) : dec);
        descriptors_ += d;
        recLen_ += len;
        return *this;
    }
    // One record: the deleted flag and the field bytes exactly as stored.
    DbfImage& record(const std::string& bytes, bool deleted = false) {
        records_ += (deleted ? '*' : ' ');
        records_ += bytes;
        ++count_;
        return *this;
    }
    std::string bytes(bool eofMarker = true) const {
        std::string h(32, '\0');
        h[0] = static_cast<char>(version_);
        h[1] = 124;  // 2024
        h[2] = 3;
        h[3] = 9;
        put32(h, 4, count_);
        put16(h, 8, static_cast<std::uint32_t>(32 + descriptors_.size() + 1));
        put16(h, 10, static_cast<std::uint32_t>(recLen_));
        std::string out = h + descriptors_ + '\x0D' + records_;
        if (eofMarker) out += '\x1A';
        return out;
    }
    int recLen() const { return recLen_; }

    static void put16(std::string& b, std::size_t at, std::uint32_t v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    static void put32(std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

private:
    std::uint8_t version_;
    std::string descriptors_;
    std::string records_;
    int recLen_ = 1;
    std::uint32_t count_ = 0;
};

// Closes every area when a test ends, whatever happened in it.
struct AreasClosed {
    ~AreasClosed() { rt::workAreas().closeAll(); }
};

inline bool useTable(const std::string& file, const std::string& alias = {}, bool shared = false,
                     bool readOnly = false) {
    return rt::dbUseArea(false, "", file, alias, shared, readOnly);
}

}  // namespace rvz::testing
