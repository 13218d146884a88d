#include "runtime/regular_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace rt {

namespace {

// As many links as the kernel follows in one name.
constexpr int kMaxLinks = 40;
// A name that changes under the open (a file swapped for a link or a pipe
// between the look and the open) is looked at again this many times.
constexpr int kAttempts = 3;

// One resolution of a name: what it is opened with, and how it ended.
struct Walk {
    int flags = 0;
    uid_t self = 0;
    int links = 0;
    RegularFile out;
    bool namedFolder = false;  // OtherUsersLink: the link names a folder
    std::string reason;        // a reason of our own, when the system has none
};

// The parts of a name, empty ones (from "//" or a trailing "/") left out.
std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::size_t to = slash == std::string::npos ? path.size() : slash;
        if (to > from) parts.push_back(path.substr(from, to - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return parts;
}

UniqueFd failWith(Walk& w, int error) {
    w.out.error = error;
    return UniqueFd();
}

UniqueFd resolve(int dir, const std::string& path, bool folder, Walk& w);

// A link met on the way (`link` opened on the link itself, `st` its
// status): resolved from the folder that holds it, and followed only when
// it is this user's, root's, or made by the owner of what it names.
UniqueFd follow(int dir, const UniqueFd& link, const struct stat& st, bool folder, Walk& w) {
    if (++w.links > kMaxLinks) return failWith(w, ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(link.get(), "", target.data(), target.size());
    if (n < 0) return failWith(w, errno);
    if (static_cast<std::size_t>(n) >= target.size()) return failWith(w, ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    w.out.throughLink = true;
    UniqueFd named = resolve(dir, target, folder, w);
    if (named.get() < 0) {
        if (w.out.error == ENOENT && w.out.refusal == ReadRefusal::None) w.out.refusal = ReadRefusal::DanglingLink;
        return named;
    }
    struct stat ns {};
    if (::fstat(named.get(), &ns) != 0) return failWith(w, errno);
    if (st.st_uid != w.self && st.st_uid != 0 && st.st_uid != ns.st_uid) {
        w.out.refusal = ReadRefusal::OtherUsersLink;
        w.out.linkOwner = st.st_uid;
        w.out.owner = ns.st_uid;
        w.out.mode = ns.st_mode;
        w.namedFolder = S_ISDIR(ns.st_mode);
        return failWith(w, EACCES);
    }
    return named;
}

// One part of a name, in the folder `dir`: a folder on the way (`folder`),
// or the file to open.  Each part is looked at before it is opened, on a
// descriptor of its own, never through its name again but to open the
// file, and that open is checked to have met the same file.
UniqueFd step(int dir, const std::string& name, bool folder, Walk& w) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd here(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (here.get() < 0) return failWith(w, errno);
        struct stat st {};
        if (::fstat(here.get(), &st) != 0) return failWith(w, errno);
        if (S_ISLNK(st.st_mode)) return follow(dir, here, st, folder, w);
        if (folder) {
            if (!S_ISDIR(st.st_mode)) return failWith(w, ENOTDIR);
            return here;
        }
        w.out.mode = st.st_mode;
        w.out.owner = st.st_uid;
        if (!S_ISREG(st.st_mode)) {
            // Never opened: a pipe would wait, a device answer.
            w.out.refusal = ReadRefusal::NotRegularFile;
            return failWith(w, ENXIO);
        }
        UniqueFd file(::openat(dir, name.c_str(), w.flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.get() < 0) {
            if (errno == ELOOP) continue;  // made a link since
            return failWith(w, errno);
        }
        struct stat now {};
        if (::fstat(file.get(), &now) != 0) return failWith(w, errno);
        if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) continue;
        w.out.mode = now.st_mode;
        w.out.owner = now.st_uid;
        w.out.size = now.st_size;
        return file;
    }
    w.reason = "it changed while it was opened";
    w.out.mode = 0;
    return failWith(w, EAGAIN);
}

// The name from the folder `dir` (or from the root for an absolute one):
// a folder when `folder`, else the file, opened with the walk's flags.
UniqueFd resolve(int dir, const std::string& path, bool folder, Walk& w) {
    if (path.empty()) return failWith(w, ENOENT);
    UniqueFd held;
    int at = dir;
    if (path[0] == '/') {
        held = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (held.get() < 0) return failWith(w, errno);
        at = held.get();
    }
    const std::vector<std::string> parts = partsOf(path);
    if (parts.empty()) {
        // "/" itself: a folder.
        if (!folder) {
            w.out.mode = S_IFDIR;
            w.out.refusal = ReadRefusal::NotRegularFile;
            return failWith(w, ENXIO);
        }
        return held;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        UniqueFd next = step(at, parts[i], folder || i + 1 < parts.size(), w);
        if (next.get() < 0) return next;
        held = std::move(next);
        at = held.get();
    }
    return held;
}

}  // namespace

std::string fileKindText(unsigned mode) {
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

std::string userNameOf(unsigned uid) {
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string refusedKindText(const RegularFile& r) {
    switch (r.refusal) {
        case ReadRefusal::NotRegularFile: return (r.throughLink ? "a link to " : "") + fileKindText(r.mode);
        case ReadRefusal::DanglingLink: return "a dangling link";
        case ReadRefusal::OtherUsersLink: return "a link of another user (" + userNameOf(r.linkOwner) + ")";
        case ReadRefusal::None: break;
    }
    return {};
}

RegularFile openFolder(const std::string& path) {
    Walk w;
    w.flags = O_PATH;
    w.self = ::geteuid();
    UniqueFd fd = resolve(AT_FDCWD, path, true, w);
    RegularFile out = std::move(w.out);
    if (fd.get() < 0) {
        out.reason = out.refusal == ReadRefusal::OtherUsersLink ? "it passes through " + refusedKindText(out)
                                                                : std::strerror(out.error);
        return out;
    }
    out.fd = std::move(fd);
    return out;
}

RegularFile openRegularFile(const std::string& path, int flags) {
    Walk w;
    w.flags = flags;
    w.self = ::geteuid();
    UniqueFd fd = resolve(AT_FDCWD, path, false, w);
    RegularFile out = std::move(w.out);
    if (fd.get() < 0) {
        switch (out.refusal) {
            case ReadRefusal::NotRegularFile:
                out.reason = "it is not a regular file (" + refusedKindText(out) + ")";
                break;
            case ReadRefusal::DanglingLink: out.reason = "it is a dangling link: what it names does not exist"; break;
            case ReadRefusal::OtherUsersLink:
                out.reason = "it is " + refusedKindText(out) + " to a " + (w.namedFolder ? "folder" : "file") + " of " +
                             userNameOf(out.owner) +
                             ", not followed: a link is followed only when it is the running user's or made by "
                             "the owner of what it names";
                break;
            case ReadRefusal::None: out.reason = w.reason.empty() ? std::strerror(out.error) : w.reason; break;
        }
        return out;
    }
    const int now = ::fcntl(fd.get(), F_GETFL);
    if (now >= 0) ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
    out.fd = std::move(fd);
    return out;
}

}  // namespace rt
