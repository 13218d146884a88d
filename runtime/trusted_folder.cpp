#include "runtime/trusted_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace rt {

namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one name

std::string linkText(int link) {
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n < 0) return {};
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Where a name starts: "/" for an absolute one, else the folder `from`.
UniqueFd startOf(int from, const std::string& path) {
    if (!path.empty() && path.front() == '/') return UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (from == AT_FDCWD) return UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return UniqueFd(::fcntl(from, F_DUPFD_CLOEXEC, 0));
}

// Opens `path` from the folder `from` (an absolute name from "/"), part by
// part.  A link is opened as itself (O_PATH | O_NOFOLLOW), so the link
// whose owner is weighed is the one whose text is then followed, and what
// it names is opened by the same rule.  -1 with errno set; `refused` names
// a link refused for its owner.
UniqueFd walk(int from, const std::string& path, int& links, std::string& refused) {
    UniqueFd current = startOf(from, path);
    std::size_t at = 0;
    while (current.get() >= 0 && at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        UniqueFd next(::openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0) return UniqueFd();
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return UniqueFd();
            }
            const std::string text = linkText(next.get());
            if (text.empty()) return UniqueFd();
            UniqueFd named = walk(current.get(), text, links, refused);
            struct stat what {};
            if (named.get() < 0 || ::fstat(named.get(), &what) != 0) return UniqueFd();
            if (st.st_uid != ::geteuid() && st.st_uid != 0 && st.st_uid != what.st_uid) {
                refused = path.substr(0, slash);
                errno = EPERM;
                return UniqueFd();
            }
            next = std::move(named);
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

TrustedFolder openTrustedFolder(const std::string& folder) {
    TrustedFolder out;
    int links = 0;
    UniqueFd fd = walk(AT_FDCWD, folder, links, out.refusedLink);
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        fd.reset();
        errno = ENOTDIR;
    }
    if (fd.get() < 0) {
        out.err = errno;
        return out;
    }
    out.fd = std::move(fd);
    return out;
}

}  // namespace rt
