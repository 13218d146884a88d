#include "runtime/zip.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/file_write.h"
#include "runtime/regular_file.h"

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

// The archive's bytes go into one open file: the library is handed a
// source that writes (and seeks) in that descriptor and never opens a file
// by name.  Given a name, it would write a temporary file of its own beside
// it, taking the rights of whatever file stood under the name: another
// user's empty 0666 file there made the backup readable (and, through a
// descriptor kept open, writable) by that user while it was written.
class DescriptorSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) { zip_error_init(&error_); }
    ~DescriptorSink() { zip_error_fini(&error_); }
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;

    static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        return static_cast<DescriptorSink*>(self)->handle(data, len, cmd);
    }

private:
    zip_int64_t fail(int zipCode, int sysCode) {
        zip_error_set(&error_, zipCode, sysCode);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
            case ZIP_SOURCE_STAT:
                // A new archive: nothing to read back.
                return fail(ZIP_ER_READ, ENOENT);
            // Nothing to read (a read ends at once), nothing to free, and
            // the caller of the sink renames or removes the file.
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
            case ZIP_SOURCE_COMMIT_WRITE:
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE: return 0;
            case ZIP_SOURCE_BEGIN_WRITE:
                if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail(ZIP_ER_WRITE, errno);
                return 0;
            case ZIP_SOURCE_WRITE: {
                const char* p = static_cast<const char*>(data);
                zip_uint64_t left = len;
                while (left > 0) {
                    const ssize_t n = ::write(fd_, p, left);
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        return fail(ZIP_ER_WRITE, errno);
                    }
                    p += n;
                    left -= static_cast<zip_uint64_t>(n);
                }
                return static_cast<zip_int64_t>(len);
            }
            case ZIP_SOURCE_SEEK_WRITE: {
                auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &error_);
                if (!args) return -1;
                if (::lseek(fd_, args->offset, args->whence) < 0) return fail(ZIP_ER_SEEK, errno);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: {
                const off_t at = ::lseek(fd_, 0, SEEK_CUR);
                if (at < 0) return fail(ZIP_ER_TELL, errno);
                return static_cast<zip_int64_t>(at);
            }
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, len);
            default: return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    int fd_;
    zip_error_t error_;
};

// Writes the archive of `sources` into the open file `fd`; "" or why not.
std::string writeArchive(int fd, const std::vector<std::string>& files, std::vector<RegularFile>& sources) {
    namespace fs = std::filesystem;
    DescriptorSink sink(fd);
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* target = zip_source_function_create(&DescriptorSink::callback, &sink, &ze);
    zip_t* raw = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &ze) : nullptr;
    if (!raw) {
        std::string why = std::string("cannot open archive: ") + zip_error_strerror(&ze);
        if (target) zip_source_free(target);
        zip_error_fini(&ze);
        return why;
    }
    zip_error_fini(&ze);
    auto discard = [](zip_t* z) {
        if (z) zip_discard(z);
    };
    std::unique_ptr<zip_t, decltype(discard)> archive(raw, discard);

    for (std::size_t i = 0; i < files.size(); ++i) {
        // The library reads each source through a stream of the descriptor
        // opened (and checked) above, and closes it.
        FILE* stream = ::fdopen(sources[i].fd.get(), "rb");
        if (!stream) return "cannot read " + files[i];
        (void)sources[i].fd.release();
        zip_source_t* source = zip_source_filep(archive.get(), stream, 0, -1);
        if (!source) {
            std::fclose(stream);
            return "cannot read " + files[i] + ": " + archiveError(archive.get());
        }
        const std::string entry = fs::path(files[i]).filename().string();
        zip_int64_t index = zip_file_add(archive.get(), entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return "cannot add " + files[i] + ": " + archiveError(archive.get());
        }
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel);
    }

    if (zip_close(archive.get()) != 0) return "cannot write archive: " + archiveError(archive.get());
    archive.release();
    return {};
}

}  // namespace

bool zipFiles(const std::string& zipPath, const std::vector<std::string>& files, std::string* error) {
    if (zipPath.empty()) {
        setError(error, "no archive name");
        return false;
    }
    // Every source is opened first: a missing one (or a pipe under its
    // name) must not cost the old archive.
    std::vector<RegularFile> sources;
    for (const auto& f : files) {
        sources.push_back(openRegularFile(f, O_RDONLY));
        if (!sources.back().ok()) {
            setError(error, "missing file " + f + ": " + sources.back().reason);
            return false;
        }
    }

    // A new file of this program's own, readable by its owner alone, written
    // under a fresh name beside the archive's and renamed over it once
    // complete: an old archive stays until then, and nothing found under the
    // name (a link, another user's file) is written into or lends its rights.
    std::string why;
    const WrittenFile written = replaceFileWith(zipPath, 0600, [&](int fd, std::string&) {
        why = writeArchive(fd, files, sources);
        return why.empty() ? 0 : EIO;
    });
    if (!why.empty()) {
        setError(error, why);
        return false;
    }
    if (!written.ok()) {
        setError(error, "cannot write archive: " + written.error);
        return false;
    }
    return true;
}

bool RT_ZIPFILE(const std::string& zipPath, const std::string& file) { return zipFiles(zipPath, {file}); }

}  // namespace rt
