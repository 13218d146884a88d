#pragma once
// Zip archives written through libzip: standard deflate entries at level 6,
// which any unzip opens.
//
// An archive is written into a new file of the program's own, readable by
// its owner alone, under a fresh name beside its final name, and renamed
// over it only once it is complete (replaceFileWith): an old archive of the
// same name survives a failed write, and nothing found under the name (a
// link, another user's file) is written into or lends the archive its
// rights.  The library writes through that open file and opens nothing by
// name.  Files of any size go in (the archive switches to its 64-bit form
// when a file or the archive needs it).  Entries carry the file's base name;
// only regular files are read.
#include <string>
#include <vector>

namespace rt {

// Writes `zipPath` holding `files`, deflated.  False when a file is missing
// or unreadable or the archive could not be written; `error` says why.
bool zipFiles(const std::string& zipPath, const std::vector<std::string>& files, std::string* error = nullptr);

// The platform's one-file zip writer: true when the archive was written.
bool RT_ZIPFILE(const std::string& zipPath, const std::string& file);

}  // namespace rt
