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

void defaultNotice(const RefusedFile& f) {
    if (f.why == Refusal::LinkedFolder) {
        std::fprintf(stderr, "%s: nothing written in it, it is a symbolic link\n", f.path.c_str());
        return;
    }
    static const char* const kWhy[] = {"is a symbolic link", "is not a regular file", "belongs to another user",
                                       "has other names (hard links)"};
    std::fprintf(stderr, "%s: not written, it %s\n", f.path.c_str(), kWhy[static_cast<int>(f.why)]);
}

// The folder a relative name was refused in counts: the same name in
// another folder is another file.
std::string whereRefused(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" + path : path;
}

void tell(const std::string& path, Refusal why) {
    std::function<void(const RefusedFile&)> notice;
    {
        Refusals& r = refusals();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.told.insert(whereRefused(path)).second) return;
        notice = r.notice;
    }
    // Outside the lock: the notice may write a log of its own (refused in
    // turn, and then told once).
    if (notice) notice({path, why});
    else defaultNotice({path, why});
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
// A relative name with folders has them opened (openFolders), so the file
// is then reached through that folder and never through a link planted as
// one; any other name is used as it stands.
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
    if (path.empty() || path.front() == '/' || slash == std::string::npos) return true;
    std::string linked;
    place.folder = openFolders(path.substr(0, slash), false, 0, &linked);
    if (place.folder.get() < 0) {
        const int e = errno;
        if (!linked.empty()) tell(linked, Refusal::LinkedFolder);
        errno = e;
        return false;
    }
    place.leafAt = slash + 1;
    return true;
}

// Whether an open file may be written in place; tells why not.
bool acceptable(const std::string& path, int fd, OwnFile kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    std::optional<Refusal> why;
    if (!S_ISREG(st.st_mode)) why = Refusal::NotRegularFile;
    else if (kind == OwnFile::Private && st.st_uid != ::geteuid()) why = Refusal::OtherOwner;
    else if (st.st_nlink != 1) why = Refusal::OtherNames;
    if (!why) return true;
    tell(path, *why);
    errno = EPERM;
    return false;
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

}  // namespace

WrittenFile writeNewFile(const std::string& preferred, std::string_view bytes, mode_t mode) {
    Place place;
    if (!placeOf(preferred, place)) return {"", preferred + ": " + reason(errno)};
    for (int n = 1; n <= kMaxAlternatives; ++n) {
        const std::string name = n == 1 ? preferred : alternative(preferred, n);
        const std::string leaf = place.leaf(name);
        const int fd = ::openat(place.dir(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another run's file: leave it and take the next name
            return {"", name + ": " + reason(errno)};
        }
        int err = writeAll(fd, bytes);
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            ::unlinkat(place.dir(), leaf.c_str(), 0);
            return {"", name + ": " + reason(err)};
        }
        return {name, ""};
    }
    return {"", preferred + ": " + reason(EEXIST)};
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
    const std::string leaf = place.leaf(path);
    // A new file first: O_EXCL creates it here or fails, link or not.
    UniqueFd fd(::openat(place.dir(), leaf.c_str(), how | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
    if (created) *created = fd.get() >= 0;
    if (fd.get() >= 0 || errno != EEXIST) return fd;
    // Something stands there.  Without waiting on it (a pipe with no
    // reader would hold the open), and never through a link.
    fd = UniqueFd(::openat(place.dir(), leaf.c_str(), how | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        const int e = errno;
        if (e == ELOOP) tell(path, Refusal::SymbolicLink);
        else if (e == ENXIO || e == EISDIR) tell(path, Refusal::NotRegularFile);
        errno = e;
        return fd;
    }
    if (!acceptable(path, fd.get(), kind)) {
        const int e = errno;
        fd.reset();
        errno = e;
        return fd;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (truncate && ::ftruncate(fd.get(), 0) != 0) {
        const int e = errno;
        fd.reset();
        errno = e;
    }
    return fd;
}

bool appendPrivate(const std::string& path, std::string_view bytes) {
    bool created = false;
    UniqueFd fd = openOwnFile(path, OwnFileAccess::Append, kPrivate, OwnFile::Log, false, &created);
    if (fd.get() < 0) return false;
    // This user's own log, left with wider rights by an older run.
    struct stat st {};
    if (!created && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
        ::fchmod(fd.get(), st.st_mode & 0700);
    return writeAll(fd.get(), bytes) == 0;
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

WrittenFile replaceFileWith(const std::string& path, mode_t mode,
                            const std::function<int(int fd, std::string& failed)>& write) {
    Place place;
    if (!placeOf(path, place)) return {"", path + ": " + reason(errno)};
    const std::string leaf = place.leaf(path);
    for (int attempt = 0; attempt < kFreshNameTries; ++attempt) {
        const std::string temp = place.leaf(freshName(path));
        UniqueFd fd(::openat(place.dir(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return {"", path + ": " + reason(errno)};
        }
        struct stat mine {};
        if (::fstat(fd.get(), &mine) != 0) {
            const int e = errno;
            ::unlinkat(place.dir(), temp.c_str(), 0);
            return {"", path + ": " + reason(e)};
        }
        std::string failed = path;
        int err = write(fd.get(), failed);
        if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
        if (::close(fd.release()) != 0 && err == 0) err = errno;
        // In a folder others can write, the fresh name can be taken from
        // under the file while it is written (renamed away, a link put in
        // its place): only the file written here is renamed into place, and
        // what stands under the fresh name then is not ours to remove.
        if (!isFile(place.dir(), temp, mine)) return {"", path + ": " + kReplacedWhileWritten};
        if (err == 0 && ::renameat(place.dir(), temp.c_str(), place.dir(), leaf.c_str()) != 0) err = errno;
        if (err != 0) {
            ::unlinkat(place.dir(), temp.c_str(), 0);
            return {"", failed + ": " + reason(err)};
        }
        return {path, ""};
    }
    return {"", path + ": " + reason(EEXIST)};
}

WrittenFile replaceFileFrom(const std::string& path, const std::string& source, mode_t mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0) return {"", source + ": " + reason(errno)};
    return replaceFileWith(path, mode, [&](int out, std::string& failed) {
        std::vector<char> piece(std::size_t{1} << 16);
        for (;;) {
            const ssize_t n = ::read(in.get(), piece.data(), piece.size());
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = source;
                return errno;
            }
            if (const int err = writeAll(out, std::string_view(piece.data(), static_cast<std::size_t>(n))); err != 0)
                return err;
        }
    });
}

}  // namespace rt
