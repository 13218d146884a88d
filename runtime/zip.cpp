#include "runtime/zip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "runtime/file_write.h"

namespace rt {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Deflate level 6, the level other zip writers use by default: at the
// library's own default (9) the zip step of a large backup took five times
// as long as zip -6 for an archive at most a few percent smaller.
constexpr zip_uint32_t kDeflateLevel = 6;

std::string archiveError(zip_t* archive) {
    const char* text = zip_strerror(archive);
    return text ? text : "zip error";
}

}  // namespace

bool zipFiles(const std::string& zipPath, const std::vector<std::string>& files, std::string* error) {
    namespace fs = std::filesystem;
    if (zipPath.empty()) {
        setError(error, "no archive name");
        return false;
    }
    // Check every source first: libzip reads them only when the archive is
    // closed, and a missing one must not cost the old archive.
    for (const auto& f : files) {
        std::error_code ec;
        if (!fs::is_regular_file(f, ec)) {
            setError(error, "missing file " + f);
            return false;
        }
    }

    // The archive holds a database's data: readable by its owner alone.
    // libzip gives the archive it writes the rights of the file it
    // replaces, so an empty private file stands in for a new one; it is
    // removed again when the archive cannot be written.
    std::error_code existed;
    const bool isNew = !fs::exists(zipPath, existed);
    if (isNew) {
        const int fd = ::open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    } else {
        // Ours or not, the file replacing it is ours: the call after the
        // write is the one that must succeed.
        (void)makePrivate(zipPath);
    }
    struct RemoveUnlessDone {
        const std::string& path;
        bool active;
        bool done = false;
        ~RemoveUnlessDone() {
            std::error_code ec;
            if (active && !done) fs::remove(path, ec);
        }
    } placeholder{zipPath, isNew};

    int code = 0;
    // ZIP_TRUNCATE: libzip writes a temporary file beside the archive and
    // renames it into place on close, so the old archive stays until then.
    zip_t* raw = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!raw) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        setError(error, std::string("cannot open archive: ") + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    auto discard = [](zip_t* z) {
        if (z) zip_discard(z);
    };
    std::unique_ptr<zip_t, decltype(discard)> archive(raw, discard);

    for (const auto& f : files) {
        zip_source_t* source = zip_source_file(archive.get(), f.c_str(), 0, -1);
        if (!source) {
            setError(error, "cannot read " + f + ": " + archiveError(archive.get()));
            return false;
        }
        const std::string entry = fs::path(f).filename().string();
        zip_int64_t index = zip_file_add(archive.get(), entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            setError(error, "cannot add " + f + ": " + archiveError(archive.get()));
            return false;
        }
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel);
    }

    if (zip_close(archive.get()) != 0) {
        setError(error, "cannot write archive: " + archiveError(archive.get()));
        return false;  // the deleter discards it; the old archive is untouched
    }
    archive.release();
    placeholder.done = true;
    if (!makePrivate(zipPath)) {
        setError(error, "cannot make the archive readable by its owner only: " + zipPath);
        return false;
    }
    return true;
}

bool RT_ZIPFILE(const std::string& zipPath, const std::string& file) { return zipFiles(zipPath, {file}); }

}  // namespace rt
