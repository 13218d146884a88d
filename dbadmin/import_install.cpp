#include "dbadmin/import_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

#include "dbadmin/import_texts.h"
#include "runtime/unique_fd.h"
#include "runtime/value.h"
#include "sqldriver/sqllog.h"

namespace rvz {

namespace {

namespace fs = std::filesystem;
namespace tx = import_texts;

constexpr std::string_view kJournalHead = "rvz-troca 1\n";
constexpr std::string_view kJournalEnd = "fim\n";
// Far more than a journal holds: a longer file is no journal.
constexpr std::size_t kJournalMost = 512;

std::error_code lastError() { return {errno, std::generic_category()}; }

// The names one installation works with.
struct InstallNames {
    std::string tempDbf, tempDbt, oldDbf, oldDbt, journal, dbf, dbt;
    InstallNames(const std::string& temp, const std::string& final)
        : tempDbf(temp + ".dbf"),
          tempDbt(temp + ".dbt"),
          oldDbf(temp + "_old.dbf"),
          oldDbt(temp + "_old.dbt"),
          journal(temp + kInstallJournalTail),
          dbf(final + ".dbf"),
          dbt(final + ".dbt") {}
};

// What a journal says: the files by inode (0: none).
struct Journal {
    ino_t newTable = 0;
    ino_t newMemo = 0;
    ino_t olderMemo = 0;
};

std::string journalText(const Journal& j) {
    const auto line = [](std::string_view key, ino_t ino) {
        return std::string(key) + " " + (ino ? std::to_string(ino) : std::string("-")) + "\n";
    };
    return std::string(kJournalHead) + line("novo.dbf", j.newTable) + line("novo.dbt", j.newMemo) +
           line("anterior.dbt", j.olderMemo) + std::string(kJournalEnd);
}

// The journal in `text`; nullopt unless it is whole (the writer may have
// been killed on the way, or a power cut kept part of it).
std::optional<Journal> parseJournal(std::string_view text) {
    if (text.substr(0, kJournalHead.size()) != kJournalHead) return std::nullopt;
    text.remove_prefix(kJournalHead.size());
    const auto field = [&](std::string_view key, ino_t& out) {
        const std::string lead = std::string(key) + " ";
        if (text.substr(0, lead.size()) != lead) return false;
        text.remove_prefix(lead.size());
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        const std::string_view value = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (value == "-") {
            out = 0;
            return true;
        }
        const auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
        return ec == std::errc() && at == value.data() + value.size() && out != 0;
    };
    Journal j;
    if (!field("novo.dbf", j.newTable) || !field("novo.dbt", j.newMemo) || !field("anterior.dbt", j.olderMemo))
        return std::nullopt;
    if (text != kJournalEnd || j.newTable == 0) return std::nullopt;
    return j;
}

std::optional<Journal> readJournal(int fd) {
    std::string text(kJournalMost + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kJournalMost) return std::nullopt;
    text.resize(got);
    return parseJournal(text);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The bytes of a file on disk.
std::error_code syncFile(const std::string& path) {
    rt::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0 || ::fdatasync(fd.get()) != 0) return lastError();
    return {};
}

// The names of the current folder on disk: a rename survives a power cut
// only once its folder is synced.
std::error_code syncFolder() {
    rt::UniqueFd fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return lastError();
    // A file system that cannot sync a folder keeps its names some other
    // way.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return lastError();
    return {};
}

// The inode of a regular file of this user under `path`, 0 when there is
// none.
ino_t ownInode(const std::string& path) {
    struct stat st {};
    return ownRegularFile(path, st) ? st.st_ino : 0;
}

// The journal of one installation, held locked from its making until it is
// removed.  Removed when the object goes, unless kept.
class JournalFile {
public:
    JournalFile() = default;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    ~JournalFile() { remove(); }

    // Makes it afresh (never through anything left under the name) and
    // puts it on disk.
    std::error_code write(const std::string& path, const Journal& j) {
        rt::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (fd.get() < 0) return lastError();
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return lastError();
        path_ = path;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        fd_ = std::move(fd);
        // A file system without such locks: the import goes on all the
        // same, as with its temporary table's lock.
        takeImportLock(fd_.get());
        if (!writeAll(fd_.get(), journalText(j)) || ::fdatasync(fd_.get()) != 0) return lastError();
        return {};
    }

    void remove() {
        if (fd_.get() < 0) return;
        removeSameFile(path_, dev_, ino_);
        fd_.reset();
    }
    // Left where it is for whoever finishes the installation.
    void keep() { fd_.reset(); }

private:
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    rt::UniqueFd fd_;
};

// Opens `path` when it is the regular file of this user `ino` names and
// takes the lock a running import holds on it; -1 when it cannot.
rt::UniqueFd lockIfIdle(const std::string& path, ino_t ino) {
    rt::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (ino != 0 && st.st_ino != ino) || !takeImportLock(fd.get()))
        return rt::UniqueFd();
    return fd;
}

bool renamed(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

// Removes `path` when it is a regular file of this user; its name goes into
// `removed`.
void removeOwn(const std::string& path, std::vector<std::string>& removed) {
    struct stat st {};
    if (ownRegularFile(path, st) && removeSameFile(path, st.st_dev, st.st_ino)) removed.push_back(path);
}

}  // namespace

std::error_code installImportedTable(const std::string& temp, const std::string& final, bool memo, OlderFiles& olderOut,
                                     const InstallStepHook& step) {
    const InstallNames n(temp, final);
    const auto after = [&](InstallStep s) {
        if (step) step(s);
    };
    // The new files' bytes on disk before any name points at them.
    if (std::error_code ec = syncFile(n.tempDbf)) return ec;
    if (memo)
        if (std::error_code ec = syncFile(n.tempDbt)) return ec;

    Journal j;
    struct stat st {};
    if (::lstat(n.tempDbf.c_str(), &st) != 0) return lastError();
    j.newTable = st.st_ino;
    if (memo) {
        if (::lstat(n.tempDbt.c_str(), &st) != 0) return lastError();
        j.newMemo = st.st_ino;
    }
    struct stat olderMemo {};
    const bool hadMemo = ::lstat(n.dbt.c_str(), &olderMemo) == 0;
    if (hadMemo && S_ISREG(olderMemo.st_mode)) j.olderMemo = olderMemo.st_ino;

    // The older files get second names, so the renames free nothing (their
    // blocks go later, OlderFiles) and the older memo can be put back.
    OlderFiles older;
    older.keep(n.dbf, n.oldDbf);
    bool memoKept = false;
    if (hadMemo) {
        memoKept = older.keep(n.dbt, n.oldDbt);
        if (!memoKept && memo && S_ISREG(olderMemo.st_mode)) {
            // No second name on this file system: a copy to put back.
            std::error_code ec;
            fs::copy_file(n.dbt, n.oldDbt, ec);
            if (ec) return ec;
            older.take(n.oldDbt);
            memoKept = true;
        }
    }
    after(InstallStep::OlderKept);

    JournalFile journal;
    if (memo || hadMemo) {
        if (std::error_code ec = journal.write(n.journal, j)) return ec;
        if (std::error_code ec = syncFolder()) return ec;
    }
    after(InstallStep::Journal);

    if (memo && !renamed(n.tempDbt, n.dbt)) return lastError();
    after(InstallStep::Memo);

    if (!renamed(n.tempDbf, n.dbf)) {
        const std::error_code ec = lastError();
        if (memo) {
            // The older memo back beside the older table.
            const bool back = memoKept ? renamed(n.oldDbt, n.dbt) : ::unlink(n.dbt.c_str()) == 0;
            if (!back) {
                // The new memo stands beside the older table: the journal
                // tells the next start or import how to finish.
                journal.keep();
                older.forget();
            }
        }
        return ec;
    }
    after(InstallStep::Table);

    if (!memo && hadMemo) {
        // An older memo the new table has no use for leaves the table's name.
        if (memoKept) {
            removeSameFile(n.dbt, olderMemo.st_dev, olderMemo.st_ino);
        } else if (renamed(n.dbt, n.oldDbt)) {
            older.take(n.oldDbt);
        } else {
            ::unlink(n.dbt.c_str());
        }
    }
    after(InstallStep::OlderMemo);

    // The renames on disk before the journal goes: a journal that outlived
    // them only has the installation finished again.
    syncFolder();
    journal.remove();
    olderOut = std::move(older);
    return {};
}

CutInstall finishCutInstall(const std::string& base, const std::string& final) {
    using Outcome = CutInstall::Outcome;
    const InstallNames n(base, final);
    CutInstall out;
    struct stat seen {};
    if (!ownRegularFile(n.journal, seen)) {
        // Nothing an installation of this user's wrote.
        out.outcome = Outcome::NoInstallation;
        return out;
    }
    rt::UniqueFd held = lockIfIdle(n.journal, seen.st_ino);
    // Still the journal once locked (whoever held it before may have
    // finished and removed it meanwhile).
    if (held.get() < 0 || ownInode(n.journal) != seen.st_ino) return out;

    const std::optional<Journal> j = readJournal(held.get());
    if (!j) {
        // Cut while it was written: no file moved yet.  The copy's own
        // files are left for the clean-up of a copy cut short, which tells
        // by their lock whether the import still runs.
        struct stat table {};
        if (ownRegularFile(n.tempDbf, table) && lockIfIdle(n.tempDbf, table.st_ino).get() < 0) return out;
        if (removeSameFile(n.journal, seen.st_dev, seen.st_ino)) out.removed.push_back(n.journal);
        out.outcome = Outcome::NoInstallation;
        return out;
    }

    // Where the new table is, locked as its import would hold it.
    const bool tableWaits = ownInode(n.tempDbf) == j->newTable;
    const bool tableIn = !tableWaits && ownInode(n.dbf) == j->newTable;
    rt::UniqueFd table;
    if (tableWaits || tableIn) {
        table = lockIfIdle(tableWaits ? n.tempDbf : n.dbf, j->newTable);
        if (table.get() < 0) return out;
    }
    const bool memoWaits = j->newMemo != 0 && ownInode(n.tempDbt) == j->newMemo;
    const bool memoIn = j->newMemo != 0 && ownInode(n.dbt) == j->newMemo;
    const bool memoThere = j->newMemo == 0 || memoWaits || memoIn;

    bool done = true;
    if ((tableWaits || tableIn) && memoThere) {
        // Forward: the memo, then the table, as the installation goes.
        if (memoWaits) done = renamed(n.tempDbt, n.dbt);
        if (done && j->newMemo == 0 && j->olderMemo != 0 && ownInode(n.dbt) == j->olderMemo)
            done = ::unlink(n.dbt.c_str()) == 0;
        if (done && tableWaits) done = renamed(n.tempDbf, n.dbf);
        out.outcome = Outcome::Finished;
    } else if (!tableIn) {
        // Back: the older table never left its name; the older memo kept
        // aside returns to it (or, when the older table had none, the new
        // memo goes).
        if (memoIn) {
            if (ownInode(n.oldDbt) != 0) done = renamed(n.oldDbt, n.dbt);
            else if (j->olderMemo == 0) done = ::unlink(n.dbt.c_str()) == 0;
            else done = false;
        }
        out.outcome = Outcome::Undone;
    } else {
        done = false;  // the new table in place without its memo, and no way back
    }
    if (!done) {
        out.outcome = Outcome::Stuck;
        SR_MSGLOGFILE({rt::Value(std::string(tx::kImportacaoInterrompida) + n.dbf + std::string(tx::kSemParInteiro) +
                                 n.journal + ")")});
        return out;
    }
    // The journal stays until the names are surely on disk.
    if (syncFolder()) return out;
    SR_MSGLOGFILE({rt::Value(std::string(tx::kImportacaoInterrompida) + n.dbf +
                             std::string(out.outcome == Outcome::Finished ? tx::kCompletada : tx::kDesfeita))});
    for (const std::string& name : {n.tempDbf, n.tempDbt, n.oldDbf, n.oldDbt}) removeOwn(name, out.removed);
    if (removeSameFile(n.journal, seen.st_dev, seen.st_ino)) out.removed.push_back(n.journal);
    return out;
}

}  // namespace rvz
