#include "dbadmin/import_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "dbadmin/import_install.h"
#include "runtime/background.h"
#include "runtime/dbf_lock.h"

namespace rvz {

namespace {

constexpr const char* kTail = "__imp";
constexpr std::size_t kRandomChars = 10;
constexpr const char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// The byte a running import locks: the first past the DBF driver's lock
// region, so it never meets a record or table lock.
constexpr off_t kRunningByte = rt::dbf::kLockBase + rt::dbf::kLockSpan;
// A table changed so recently may be one an import is making (its lock is
// taken a moment after the table is made): it is left for a later import.
constexpr std::time_t kYoungSeconds = 10;

bool randomChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The base of an import's temporary file of `stem` ("m208__imp123_ab12cd34ef"
// for "m208__imp123_ab12cd34ef_old.dbt"), or "" when the name is not one.
std::string baseOf(const std::string& name, const std::string& stem) {
    const std::string head = stem + kTail;
    if (name.compare(0, head.size(), head) != 0) return {};
    std::size_t i = head.size();
    const std::size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == digits || i - digits > 10 || i >= name.size() || name[i] != '_') return {};
    ++i;
    for (std::size_t k = 0; k < kRandomChars; ++k, ++i)
        if (i >= name.size() || !randomChar(name[i])) return {};
    const std::string rest = name.substr(i);
    if (rest != ".dbf" && rest != ".dbt" && rest != "_old.dbf" && rest != "_old.dbt" && rest != kInstallJournalTail)
        return {};
    return name.substr(0, i);
}

bool young(const struct stat& st) { return std::time(nullptr) - st.st_mtime < kYoungSeconds; }

bool removeSame(const std::string& path, const struct stat& seen) {
    return removeSameFile(path, seen.st_dev, seen.st_ino);
}

// Opens an import's temporary table of this user and takes, without
// waiting, both locks a running import holds on it; -1 when they cannot be
// had (an import holds them, or the file system cannot tell) or the file is
// not that table.
rt::UniqueFd takeFromDeadImport(const std::string& dbf, const struct stat& seen) {
    rt::UniqueFd fd(::open(dbf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev ||
        st.st_ino != seen.st_ino)
        return rt::UniqueFd();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !takeImportLock(fd.get())) return rt::UniqueFd();
    return fd;
}

void dropCachedPages(const std::string& path) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
    rt::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
}

// The stem of an import's temporary file of any table ("m208" for
// "m208__imp123_ab12cd34ef.dbf"), or "".
std::string stemOf(const std::string& name) {
    const std::size_t at = name.rfind(kTail);
    if (at == std::string::npos || at == 0) return {};
    std::string stem = name.substr(0, at);
    return baseOf(name, stem).empty() ? std::string() : stem;
}

}  // namespace

bool takeImportLock(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kRunningByte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool ownRegularFile(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool removeSameFile(const std::string& path, dev_t dev, ino_t ino) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != dev || now.st_ino != ino) return false;
    return ::unlink(path.c_str()) == 0;
}

std::string importTemporaryBase(const std::string& stem) {
    static std::mt19937_64 random{std::random_device{}()};
    std::string tail;
    for (std::size_t i = 0; i < kRandomChars; ++i) tail += kRandomAlphabet[random() % (sizeof kRandomAlphabet - 1)];
    return stem + kTail + std::to_string(::getpid()) + "_" + tail;
}

bool ImportRunningLock::take(const std::string& dbf) {
    fd_.reset();
    rt::UniqueFd fd(::open(dbf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !takeImportLock(fd.get()))
        return false;
    fd_ = std::move(fd);
    return true;
}

std::vector<std::string> removeLeftImportFiles(const std::string& stem) {
    std::vector<std::string> removed;
    // The temporary files of the folder by base.
    std::map<std::string, std::vector<std::string>> bases;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), ::closedir);
        if (!dir) return removed;
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string name = e->d_name;
            if (const std::string base = baseOf(name, stem); !base.empty()) bases[base].push_back(name);
        }
    }
    for (const auto& [base, names] : bases) {
        if (std::find(names.begin(), names.end(), base + kInstallJournalTail) != names.end()) {
            // Cut while its files were put in place: finished first.
            CutInstall cut = finishCutInstall(base, stem);
            removed.insert(removed.end(), cut.removed.begin(), cut.removed.end());
            if (cut.outcome != CutInstall::Outcome::NoInstallation) continue;
        }
        const std::string dbf = base + ".dbf";
        struct stat seen {};
        const bool hasTable = ::lstat(dbf.c_str(), &seen) == 0;
        rt::UniqueFd held;  // the dead import's locks, kept while its files go
        if (hasTable) {
            // Another user's import, or something else under the name: left
            // alone, with the rest of its base.
            if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || young(seen)) continue;
            held = takeFromDeadImport(dbf, seen);
            if (held.get() < 0) continue;
        }
        // A memo or an older file without its table: the import that made
        // it is gone, or is at its very end (the table renamed into place,
        // the older files it kept about to go).
        for (const std::string& name : names) {
            if (name == dbf) continue;
            struct stat st {};
            if (ownRegularFile(name, st) && (hasTable || !young(st)) && removeSame(name, st)) removed.push_back(name);
        }
        if (hasTable && removeSame(dbf, seen)) removed.push_back(dbf);
    }
    return removed;
}

std::vector<std::string> removeLeftImportFiles() {
    std::set<std::string> stems;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), ::closedir);
        if (!dir) return {};
        while (const dirent* e = ::readdir(dir.get()))
            if (std::string stem = stemOf(e->d_name); !stem.empty()) stems.insert(std::move(stem));
    }
    std::vector<std::string> removed;
    for (const std::string& stem : stems) {
        std::vector<std::string> of = removeLeftImportFiles(stem);
        removed.insert(removed.end(), of.begin(), of.end());
    }
    return removed;
}

OlderFiles::OlderFiles(OlderFiles&& other) noexcept : files_(std::move(other.files_)) { other.files_.clear(); }

OlderFiles& OlderFiles::operator=(OlderFiles&& other) noexcept {
    if (this != &other) {
        removeNow();
        files_ = std::move(other.files_);
        other.files_.clear();
    }
    return *this;
}

bool OlderFiles::keep(const std::string& path, const std::string& kept) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // link() makes the name afresh (never over something left under it)
    // and follows no link at `path`.
    if (::link(path.c_str(), kept.c_str()) != 0) return false;
    take(kept);
    return true;
}

void OlderFiles::take(const std::string& kept) {
    struct stat st {};
    if (::lstat(kept.c_str(), &st) == 0) files_.push_back({kept, st.st_dev, st.st_ino});
}

void OlderFiles::removeNow() {
    for (const Kept& f : files_) removeSameFile(f.name, f.dev, f.ino);
    files_.clear();
}

void OlderFiles::removeWhenIdle() {
    if (files_.empty()) return;
    // The callback takes itself off once it ran.
    auto handle = std::make_shared<int>(0);
    *handle = rt::addIdleCallback([files = std::move(files_), handle] {
        for (const Kept& f : files) removeSameFile(f.name, f.dev, f.ino);
        rt::deleteIdleCallback(*handle);
    });
    files_.clear();
}

CachedPagesDrop::CachedPagesDrop(std::vector<std::string> files)
    : thread_([files = std::move(files)] {
          for (const std::string& f : files) dropCachedPages(f);
      }) {}

void CachedPagesDrop::finish() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace rvz
