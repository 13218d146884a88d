#pragma once
// Which DBF files an export takes: the file mask, the folder listing, and
// the check for a field name that a file's header holds twice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/rdd.h"

namespace rvz {

// Whether a file name matches an export mask.  "*" stands for any run of
// characters, "?" and "_" for any one character (the suite writes its own
// files as "m___.dbf": the letter m and three digits); the comparison
// ignores case, because the same files travel between Windows folders and
// Linux ones.
bool exportMaskMatches(std::string_view mask, std::string_view fileName);

struct ExportFile {
    std::string path;  // as found on disk: the file is opened under this name
    std::string name;  // the file name in lower case: messages and table names
    // The name holds control characters (a line break, a tab ...): it could
    // name no table and would break the lines of the messages and logs, so
    // the file is refused; `name` shows each of them escaped ("\n", "\x01").
    bool controlCharacters = false;
};

// The names of the mask's folder (the current one when the mask names
// none) that match it, in ascending order of their lower-case names.
// Whatever stands under a name is listed: a folder, a pipe, a device or a
// link to nothing is refused by the open with its kind named, never passed
// over in silence.  A name with control characters is listed, marked, to
// be refused with a message.
std::vector<ExportFile> listExportFiles(std::string_view mask);

// What tells a file on disk from itself changed: the file it is (device and
// inode), its size and the time of its last change.  What was read of a
// file while that stands holds for the file.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file `path` names (a link is not followed); nullopt when
// it cannot be read.
std::optional<FileStamp> fileStamp(const std::string& path);

// The first field name (upper case) held by two different positions of the
// list, if any.
std::optional<std::string> duplicateFieldName(const std::vector<rt::FieldInfo>& fields);

}  // namespace rvz
