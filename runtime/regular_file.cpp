#include "runtime/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace rt {

std::string fileKindText(unsigned mode) {
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

RegularFile openRegularFile(const std::string& path, int flags) {
    RegularFile out;
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        out.error = errno;
        out.reason = std::strerror(out.error);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.error = errno;
        out.reason = std::strerror(out.error);
        return out;
    }
    out.mode = st.st_mode;
    if (!S_ISREG(st.st_mode)) {
        out.error = ENXIO;
        out.reason = "it is not a regular file (" + fileKindText(st.st_mode) + ")";
        return out;
    }
    const int now = ::fcntl(fd.get(), F_GETFL);
    if (now >= 0) ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
    out.size = st.st_size;
    out.fd = std::move(fd);
    return out;
}

}  // namespace rt
