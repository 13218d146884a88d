/*
 * Picks the files an export takes and describes them. listExportFiles trims the mask, splits it
 * into a folder and a name pattern, reads that folder once and keeps each entry matchFrom accepts.
 * Names holding control characters are marked and escaped through printable. fileStamp reads the
 * device, inode, size and status-change time without following links, so stamps taken before and
 * after a read compare equal only while the same unchanged file stands there. duplicateFieldName
 * works apart from the listing, on a file's field list.
 */
#include "dbadmin/export_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "runtime/strfuncs.h"

namespace rvz {

namespace {

char lowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Classic wildcard match with one back-track point for the last "*".
bool matchFrom(std::string_view mask, std::string_view name) {
    std::size_t m = 0, n = 0;
    // starAt is the last "*" seen, and resumeAt is the name position it was last tried against. On
    // a mismatch the star swallows one more character and matching restarts after it. Example:
    // "a*c" on "abxc" fails at "b" and at "x", then succeeds once the star has taken "bx".
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starAt = m++;
            resumeAt = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == '_' || lowerChar(mask[m]) == lowerChar(name[n]))) {
            ++m;
            ++n;
        } else if (starAt != std::string_view::npos) {
            m = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool isControl(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The name as a message can show it: each control character escaped.
std::string printable(std::string_view name) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : name) {
        // Bytes from 0x80 up are not control characters here and pass through unchanged; 0x01
        // becomes "\x01" and 0x7F becomes "\x7f".
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: {
                const unsigned char u = static_cast<unsigned char>(c);
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            }
        }
    }
    return out;
}

}  // namespace

bool exportMaskMatches(std::string_view mask, std::string_view fileName) { return matchFrom(mask, fileName); }

std::vector<ExportFile> listExportFiles(std::string_view maskText) {
    namespace fs = std::filesystem;
    const std::string mask = rt::ALLTRIM(maskText);
    std::vector<ExportFile> out;
    // A blank mask lists nothing rather than the whole folder.
    if (mask.empty()) return out;
    const fs::path maskPath(mask);
    const std::string pattern = maskPath.filename().string();
    const fs::path folder = maskPath.has_parent_path() ? maskPath.parent_path() : fs::path(".");
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A folder that cannot be opened gives an empty list; an error partway through keeps the names
    // read so far.
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string real = it->path().filename().string();
        if (!exportMaskMatches(pattern, real)) continue;
        ExportFile f;
        // Without a folder in the mask, paths stay bare names relative to the current folder.
        f.path = maskPath.has_parent_path() ? (folder / real).string() : real;
        f.controlCharacters = std::any_of(real.begin(), real.end(), isControl);
        f.name = f.controlCharacters ? printable(rt::LOWER(real)) : rt::LOWER(real);
        out.push_back(std::move(f));
    }
    // Names equal in lower case ("A.DBF" beside "a.dbf") fall back to their paths, so the order
    // never depends on the folder's listing order.
    std::sort(out.begin(), out.end(), [](const ExportFile& a, const ExportFile& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    return out;
}

std::optional<std::string> duplicateFieldName(const std::vector<rt::FieldInfo>& fields) {
    // Names are trimmed and upper-cased before comparing, so " name" and "NAME " collide. The
    // returned name is that of the first position with a twin.
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t j = 0; j < fields.size(); ++j)
            if (i != j && rt::UPPER(rt::ALLTRIM(fields[i].name)) == rt::UPPER(rt::ALLTRIM(fields[j].name)))
                return rt::UPPER(rt::ALLTRIM(fields[i].name));
    return std::nullopt;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself rather than the file it points to.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // The status-change time is joined into nanoseconds: 2 s and 5 ns give 2000000005.
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace rvz
