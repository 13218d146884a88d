#include "runtime/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/unique_fd.h"

namespace rt {

namespace {

constexpr mode_t kPrivate = 0600;
constexpr int kMaxAlternatives = 9999;

std::string reason(int err) { return std::strerror(err); }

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
    for (int n = 1; n <= kMaxAlternatives; ++n) {
        const std::string name = n == 1 ? preferred : alternative(preferred, n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another run's file: leave it and take the next name
            return {"", name + ": " + reason(errno)};
        }
        int err = writeAll(fd, bytes);
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            ::unlink(name.c_str());
            return {"", name + ": " + reason(err)};
        }
        return {name, ""};
    }
    return {"", preferred + ": " + reason(EEXIST)};
}

bool appendPrivate(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivate));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 0077) != 0) ::fchmod(fd.get(), st.st_mode & 0700);
    return writeAll(fd.get(), bytes) == 0;
}

bool makePrivate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return ::chmod(path.c_str(), st.st_mode & 0700) == 0;
}

}  // namespace rt
