#include "runtime/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "runtime/regular_file.h"

namespace rt {

namespace {

constexpr mode_t kPrivate = 0600;
constexpr int kMaxAlternatives = 9999;
constexpr int kFreshNameTries = 100;

std::string reason(int err) { return std::strerror(err); }

// The notice and the paths already told, under a lock: a write may be
// refused on any thread.
struct Refusals {
    std::mutex mutex;
    std::function<void(const RefusedFile&)> notice;
    std::set<std::string> told;
};
Refusals& refusals() {
    static Refusals r;
    return r;
}

// "<path>: not written, it is a symbolic link"
std::string refusalText(const std::string& path, Refusal why) {
    static const char* const kWhy[] = {"is a symbolic link", "is not a regular file", "belongs to another user",
                                       "has other names (hard links)"};
    return path + ": not written, it " + kWhy[static_cast<int>(why)];
}

void defaultNotice(const RefusedFile& f) {
    if (f.why == Refusal::LinkedFolder) {
        std::fprintf(stderr, "%s: nothing written in it, it is a symbolic link\n", f.path.c_str());
        return;
    }
    const std::string instead = f.instead.empty() ? std::string() : "; written to " + f.instead;
    std::fprintf(stderr, "%s%s\n", refusalText(f.path, f.why).c_str(), instead.c_str());
}

// The folder a relative name was refused in counts: the same name in
// another folder is another file.
std::string whereRefused(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" + path : path;
}

void tell(const std::string& path, Refusal why, const std::string& instead = {}) {
    std::function<void(const RefusedFile&)> notice;
    {
        Refusals& r = refusals();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.told.insert(whereRefused(path)).second) return;
        notice = r.notice;
    }
    // Outside the lock: the notice may write a log of its own (refused in
    // turn, and then told once).
    if (notice) notice({path, why, instead});
    else defaultNotice({path, why, instead});
}

// Opens (with `create`, makes first when missing) the folders of `folder`
// one after another.  Those of a relative name are never passed through a
// link: a part that is one fails with ELOOP and is named in `linked`.
// O_PATH: a folder that may be passed but not listed opens too.
UniqueFd openFolders(const std::string& folder, bool create, mode_t mode, std::string* linked) {
    const bool relative = folder.empty() || folder.front() != '/';
    UniqueFd current(::open(relative ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (relative ? O_NOFOLLOW : 0);
    std::size_t from = 0;
    while (current.get() >= 0 && from <= folder.size()) {
        std::size_t slash = folder.find('/', from);
        if (slash == std::string::npos) slash = folder.size();
        const std::string part = folder.substr(from, slash - from);
        from = slash + 1;
        if (part.empty() || part == ".") continue;
        UniqueFd next(::openat(current.get(), part.c_str(), flags));
        if (next.get() < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) return UniqueFd();
            next = UniqueFd(::openat(current.get(), part.c_str(), flags));
        }
        if (next.get() < 0) {
            const int e = errno;
            struct stat st {};
            if (relative && ::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                if (linked) *linked = folder.substr(0, slash);
                errno = ELOOP;
            } else {
                errno = e;
            }
            return UniqueFd();
        }
        current = std::move(next);
    }
    return current;
}

// Where a file is written: the folder it is named in and its name there.
// A name with folders has them opened first (those of a relative name
// never through a link: openFolders), so every step of a write reaches
// the file through that one folder; a bare name is used as it stands, in
// the working folder.
struct Place {
    UniqueFd folder;
    std::size_t leafAt = 0;  // where the name in `folder` begins
    int dir() const { return folder.get() >= 0 ? folder.get() : AT_FDCWD; }
    std::string leaf(const std::string& path) const { return path.substr(leafAt); }
};

// False (errno set; a linked folder told, once for all the files it would
// have held) when a folder of the name cannot be opened.
bool placeOf(const std::string& path, Place& place) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    std::string linked;
    place.folder = openFolders(slash == 0 ? std::string("/") : path.substr(0, slash), false, 0, &linked);
    if (place.folder.get() < 0) {
        const int e = errno;
        if (!linked.empty()) tell(linked, Refusal::LinkedFolder);
        errno = e;
        return false;
    }
    place.leafAt = slash + 1;
    return true;
}

// Why an open file may not be written in place, if it may not.
std::optional<Refusal> refusalOf(int fd, OwnFile kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Refusal::NotRegularFile;
    if (!S_ISREG(st.st_mode)) return Refusal::NotRegularFile;
    if (kind != OwnFile::Shared && st.st_uid != ::geteuid()) return Refusal::OtherOwner;
    if (st.st_nlink != 1) return Refusal::OtherNames;
    return std::nullopt;
}

// Opens `leaf` of `dir` as openOwnFile does, without telling: a file
// refused for what it is comes back as -1 with the reason in `refused`
// (errno EPERM, ELOOP for a link).
UniqueFd openIn(int dir, const std::string& leaf, int how, mode_t mode, OwnFile kind, bool& created,
                std::optional<Refusal>& refused) {
    refused.reset();
    // A new file first: O_EXCL creates it here or fails, link or not.
    UniqueFd fd(::openat(dir, leaf.c_str(), how | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
    created = fd.get() >= 0;
    if (fd.get() >= 0 || errno != EEXIST) return fd;
    // Something stands there.  Without waiting on it (a pipe with no
    // reader would hold the open), and never through a link.
    fd = UniqueFd(::openat(dir, leaf.c_str(), how | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        const int e = errno;
        if (e == ELOOP) refused = Refusal::SymbolicLink;
        else if (e == ENXIO || e == EISDIR) refused = Refusal::NotRegularFile;
        errno = e;
        return fd;
    }
    if ((refused = refusalOf(fd.get(), kind))) {
        fd.reset();
        errno = EPERM;
        return fd;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name beside `path` nobody could have guessed: ".<name>.<random>".
std::string freshName(const std::string& path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::string suffix;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < 10; ++i) suffix += kChars[random() % (sizeof kChars - 1)];
    }
    const std::string folder = folderOf(path);
    return folder + "." + path.substr(folder.size()) + "." + suffix;
}

constexpr const char* kReplacedWhileWritten = "replaced by another file while it was written";

// Whether `name` in `dir` is the file `st` describes (never through a link).
bool isFile(int dir, const std::string& name, const struct stat& st) {
    struct stat now {};
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
           now.st_ino == st.st_ino;
}

// Writes every byte, retrying after interruptions; 0 or the errno.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// "<stem>_<n><ext>" of a file name (only its last component is split).
std::string alternative(const std::string& preferred, int n) {
    const std::size_t slash = preferred.rfind('/');
    const std::size_t dot = preferred.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExt ? preferred.substr(0, dot) : preferred;
    const std::string ext = hasExt ? preferred.substr(dot) : std::string();
    return stem + "_" + std::to_string(n) + ext;
}

WrittenFile failure(const std::string& name, int err) { return {"", name + ": " + reason(err), err}; }

using WriteFn = std::function<int(int fd, std::string& failed)>;

// A file written under a fresh name of its folder, before it takes its
// place.
struct FreshFile {
    std::string temp;   // its name in the folder
    struct stat st {};  // what it is: device and inode
};

// What putInPlace answers when the name no longer holds the file written.
constexpr int kSwapped = -1;

// Removes the fresh file, when its name still holds it: what another user
// put under the name is not ours to remove.
void discard(int dir, const FreshFile& f) {
    if (isFile(dir, f.temp, f.st)) ::unlinkat(dir, f.temp.c_str(), 0);
}

// Writes a new file under a fresh name beside `leaf` in `dir`, through
// `write`, and syncs it.  0, or the errno (the file removed then, `failed`
// naming the file at fault when it is not the one written).
int writeFresh(int dir, const std::string& leaf, mode_t mode, const WriteFn& write, FreshFile& out,
               std::string& failed) {
    for (int attempt = 0; attempt < kFreshNameTries; ++attempt) {
        out.temp = freshName(leaf);
        UniqueFd fd(::openat(dir, out.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        int err = ::fstat(fd.get(), &out.st) != 0 ? errno : write(fd.get(), failed);
        if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
        if (::close(fd.release()) != 0 && err == 0) err = errno;
        if (err != 0) discard(dir, out);
        return err;
    }
    return EEXIST;
}

// Renames the fresh file over `leaf` (`noReplace`: only while nothing
// stands there).  In a folder others can write, the fresh name can be
// taken from under the file while it is written (renamed away, a link put
// in its place), so it is renamed only while the name still holds it, and
// the name it took must hold it right afterwards: kSwapped otherwise.
// 0, kSwapped or the errno of the rename.
int putInPlace(int dir, const FreshFile& f, const std::string& leaf, bool noReplace) {
    if (!isFile(dir, f.temp, f.st)) return kSwapped;
    int rc = noReplace ? ::renameat2(dir, f.temp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE)
                       : ::renameat(dir, f.temp.c_str(), dir, leaf.c_str());
    if (rc != 0 && noReplace && errno == EINVAL)  // a filesystem that knows no flags
        rc = ::renameat(dir, f.temp.c_str(), dir, leaf.c_str());
    if (rc != 0) return errno;
    return isFile(dir, leaf, f.st) ? 0 : kSwapped;
}

// replaceFileWith in an open folder; `shown` is the name the outcome gives.
WrittenFile replaceIn(int dir, const std::string& leaf, const std::string& shown, mode_t mode, const WriteFn& write) {
    FreshFile fresh;
    std::string failed = shown;
    if (const int err = writeFresh(dir, leaf, mode, write, fresh, failed); err != 0) return failure(failed, err);
    const int put = putInPlace(dir, fresh, leaf, false);
    if (put == 0) return {shown, ""};
    if (put == kSwapped) return {"", shown + ": " + kReplacedWhileWritten};
    discard(dir, fresh);
    return failure(shown, put);
}

// Copies the open file `in` into `out` in pieces; 0 or the errno (`failed`
// names the source when reading it failed).
WriteFn streamFrom(int in, const std::string& source) {
    return [in, source](int out, std::string& failed) {
        std::vector<char> piece(std::size_t{1} << 16);
        for (;;) {
            const ssize_t n = ::read(in, piece.data(), piece.size());
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = source;
                return errno;
            }
            if (const int err = writeAll(out, std::string_view(piece.data(), static_cast<std::size_t>(n))); err != 0)
                return err;
        }
    };
}

// The first line of a log set aside: why its lines are not under the name.
std::string setAsideNote(const std::string& path, Refusal why, std::string_view bytes) {
    const std::string_view eol = bytes.ends_with("\r\n") ? "\r\n" : "\n";
    return refusalText(path, why) + "; its lines are written here" + std::string(eol);
}

}  // namespace

WrittenFile writeNewFile(const std::string& preferred, std::string_view bytes, mode_t mode) {
    Place place;
    if (!placeOf(preferred, place)) return failure(preferred, errno);
    for (int n = 1; n <= kMaxAlternatives; ++n) {
        const std::string name = n == 1 ? preferred : alternative(preferred, n);
        const std::string leaf = place.leaf(name);
        const int fd = ::openat(place.dir(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another run's file: leave it and take the next name
            return failure(name, errno);
        }
        int err = writeAll(fd, bytes);
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            ::unlinkat(place.dir(), leaf.c_str(), 0);
            return failure(name, err);
        }
        return {name, ""};
    }
    return failure(preferred, EEXIST);
}

void setRefusedFileNotice(std::function<void(const RefusedFile&)> notice) {
    Refusals& r = refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.notice = std::move(notice);
}

UniqueFd openOwnFile(const std::string& path, OwnFileAccess access, mode_t mode, OwnFile kind, bool truncate,
                     bool* created) {
    const int how = (access == OwnFileAccess::Append ? O_WRONLY | O_APPEND : O_RDWR) | O_CLOEXEC | O_NOCTTY;
    if (created) *created = false;
    Place place;
    if (kind != OwnFile::Shared && !placeOf(path, place)) return UniqueFd();
    bool made = false;
    std::optional<Refusal> refused;
    UniqueFd fd = openIn(place.dir(), place.leaf(path), how, mode, kind, made, refused);
    if (created) *created = made;
    if (refused) {
        const int e = errno;
        tell(path, *refused);
        errno = e;
    }
    if (fd.get() >= 0 && truncate && ::ftruncate(fd.get(), 0) != 0) {
        const int e = errno;
        fd.reset();
        errno = e;
    }
    return fd;
}

bool appendPrivate(const std::string& path, std::string_view bytes) {
    const int how = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
    Place place;
    if (!placeOf(path, place)) return false;
    bool created = false;
    std::optional<Refusal> refused;
    UniqueFd fd = openIn(place.dir(), place.leaf(path), how, kPrivate, OwnFile::Log, created, refused);
    if (refused) {
        // Nothing is added to what stands under the name: the log goes on
        // in the first name that is free or this user's own log.
        std::string instead;
        for (int n = 2; n <= kMaxAlternatives && fd.get() < 0; ++n) {
            const std::string name = alternative(path, n);
            std::optional<Refusal> also;
            fd = openIn(place.dir(), place.leaf(name), how, kPrivate, OwnFile::Log, created, also);
            if (fd.get() >= 0) instead = name;
            else if (!also) break;  // not to be written for another reason: no log then
        }
        if (fd.get() >= 0 && created) (void)writeAll(fd.get(), setAsideNote(path, *refused, bytes));
        // Told once the lines have a place; the notice may write to this
        // very log (the run's log), which then finds that place.
        tell(path, *refused, instead);
    }
    if (fd.get() < 0) return false;
    // This user's own log, left with wider rights by an older version:
    // narrowed before anything is added.
    struct stat st {};
    if (!created && ::fstat(fd.get(), &st) == 0 && (st.st_mode & 0077) != 0 &&
        ::fchmod(fd.get(), st.st_mode & 0700) != 0)
        return false;
    return writeAll(fd.get(), bytes) == 0;
}

WrittenFile replaceOwnFile(const std::string& preferred, std::string_view bytes, mode_t mode) {
    Place place;
    if (!placeOf(preferred, place)) return failure(preferred, errno);
    FreshFile fresh;
    std::string failed = preferred;
    const WriteFn write = [&](int fd, std::string&) { return writeAll(fd, bytes); };
    if (const int err = writeFresh(place.dir(), place.leaf(preferred), mode, write, fresh, failed); err != 0)
        return failure(preferred, err);
    for (int n = 1; n <= kMaxAlternatives; ++n) {
        const std::string name = n == 1 ? preferred : alternative(preferred, n);
        const std::string leaf = place.leaf(name);
        struct stat st {};
        const bool there = ::fstatat(place.dir(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there && errno != ENOENT) {
            const int e = errno;
            discard(place.dir(), fresh);
            return failure(name, e);
        }
        // Another user's file, a link, a folder, a pipe: left as it is.
        if (there && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) continue;
        const int put = putInPlace(place.dir(), fresh, leaf, !there);
        if (put == 0) return {name, ""};
        if (put == kSwapped) return {"", name + ": " + kReplacedWhileWritten};
        // Taken meanwhile (a new file under a free name; another user's
        // file in a sticky folder): the next name.
        if (put == EEXIST || put == EPERM) continue;
        discard(place.dir(), fresh);
        return failure(name, put);
    }
    discard(place.dir(), fresh);
    return failure(preferred, EEXIST);
}

WrittenFile replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    return replaceFileWith(path, mode, [&](int fd, std::string&) { return writeAll(fd, bytes); });
}

bool makeFolders(const std::string& folder, mode_t mode) { return openFolders(folder, true, mode, nullptr).get() >= 0; }

bool makePrivate(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return false;
    return ::fchmod(fd.get(), st.st_mode & 0700) == 0;
}

WrittenFile replaceFileWith(const std::string& path, mode_t mode, const WriteFn& write) {
    Place place;
    if (!placeOf(path, place)) return failure(path, errno);
    return replaceIn(place.dir(), place.leaf(path), path, mode, write);
}

WrittenFile replaceFileFrom(const std::string& path, const std::string& source, mode_t mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0) return failure(source, errno);
    return replaceFileWith(path, mode, streamFrom(in.get(), source));
}

WrittenFile copyFileInto(int folder, const std::string& name, const std::string& source, mode_t mode) {
    const RegularFile in = openRegularFile(source, O_RDONLY);
    if (!in.ok()) return {"", source + ": " + in.reason, in.error};
    return replaceIn(folder, name, name, mode, streamFrom(in.fd.get(), source));
}

}  // namespace rt
