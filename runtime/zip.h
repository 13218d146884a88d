#pragma once
// Zip archives written through libzip: standard deflate entries at level 6,
// which any unzip opens.
//
// An archive is written beside its final name and renamed over it only once
// it is complete, so an old archive of the same name survives a failed
// write.  Files of any size go in (the archive switches to its 64-bit form
// when a file or the archive needs it).  Entries carry the file's base name.
#include <string>
#include <vector>

namespace rt {

// Writes `zipPath` holding `files`, deflated.  False when a file is missing
// or unreadable or the archive could not be written; `error` says why.
bool zipFiles(const std::string& zipPath, const std::vector<std::string>& files, std::string* error = nullptr);

// The platform's one-file zip writer: true when the archive was written.
bool RT_ZIPFILE(const std::string& zipPath, const std::string& file);

}  // namespace rt
