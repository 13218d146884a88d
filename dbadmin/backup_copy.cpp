#include "dbadmin/backup_copy.h"

#include <cerrno>
#include <cstring>

#include "dbadmin/backup_texts.h"
#include "runtime/file_write.h"
#include "runtime/regular_file.h"

namespace rvz {

namespace tx = backup_texts;

namespace {

// Why the copy-to folder took no file, from the system's errno; `said`
// is the system's whole text, kept when no plainer word fits.
std::string whyNot(int err, const std::string& said) {
    const std::string system = std::strerror(err);
    switch (err) {
        case ENOENT: return std::string(tx::kPastaNaoExiste);
        case ENOTDIR: return std::string(tx::kNaoEPasta);
        case EACCES:
        case EPERM:
        case EROFS: return std::string(tx::kPastaNaoGravavel) + " (" + system + ")";
        case ENOSPC:
        case EDQUOT: return std::string(tx::kDiscoCheio) + " (" + system + ")";
        default: return said.empty() ? system : said;
    }
}

}  // namespace

BackupCopy copyBackupTo(const std::string& product, const std::string& folder, const std::string& name) {
    BackupCopy out;
    out.destination = folder + (folder.ends_with('/') ? "" : "/") + name;
    const rt::RegularFile to = rt::openFolder(folder);
    if (!to.ok()) {
        out.reason = to.refusal == rt::ReadRefusal::OtherUsersLink
                         ? std::string(tx::kLinkDeOutro) + rt::userNameOf(to.linkOwner) + ")"
                         : whyNot(to.error, {});
        return out;
    }
    const rt::WrittenFile copied = rt::copyFileInto(to.fd.get(), name, product, 0600);
    if (copied.ok()) return out;
    // The backup itself not read, or the copy swapped while written: the
    // runtime's words, which name the file.
    if (copied.err == 0 || copied.error.starts_with(product + ":")) out.reason = copied.error;
    else out.reason = whyNot(copied.err, copied.error);
    return out;
}

}  // namespace rvz
