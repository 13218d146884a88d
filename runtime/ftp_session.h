#pragma once
// An FTP client session over libcurl (the maker-site routines of update/
// and the backup sending use it).
//
// The account's password goes to the library only (never into a URL, a
// command line, a script or a log), and nothing this class reports ever
// carries it.  The session keeps a current folder of its own (the folders
// changed into since the login), so the maker-site routines can walk the
// host the way an interactive FTP client would.  Every path segment is
// escaped into the URL: a name cannot smuggle a command or another host.
//
// A download goes into a new private file beside the wanted one and is
// renamed into place only when the whole file arrived, so a failed or
// partial transfer never leaves a file under the wanted name.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::ftp {

struct Endpoint {
    std::string host;  // name or address, optionally "host:port"
    std::string user;
    std::string password;
};

// Progress of a transfer: bytes done and the total (0 when unknown).
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

class Session {
public:
    explicit Session(Endpoint endpoint);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Logs in and lists the login folder.  True when the server took the
    // account.
    [[nodiscard]] bool connect();
    bool connected() const { return connected_; }
    void close();

    // Names in the current folder (or in `folder` under it); nullopt when
    // the listing failed.
    std::optional<std::vector<std::string>> list(std::string_view folder = {});
    // Changes into a folder under the current one ("a/b/" and "/" allowed:
    // a leading "/" starts again from the login folder).  False, with the
    // current folder unchanged, when the folder cannot be listed.
    [[nodiscard]] bool cwd(std::string_view folder);
    // The current folder relative to the login folder ("" at the login).
    std::string currentFolder() const;

    // Size of a file of the current folder; nullopt when the server does not
    // know it.
    std::optional<std::int64_t> size(std::string_view name);

    // Downloads a file of the current folder (or a path under it) to
    // `localPath`.  True only when the whole file arrived.
    [[nodiscard]] bool download(std::string_view remote, const std::string& localPath, const Progress& progress = {});
    // Uploads `localPath` as `remote` (a path under the current folder; its
    // folders must exist).
    [[nodiscard]] bool upload(const std::string& localPath, std::string_view remote, const Progress& progress = {});

    // The last reply or error text of the server or the library (never the
    // password).
    const std::string& reply() const { return reply_; }

    // URL of a path under the current folder, without any credentials.
    std::string urlFor(std::string_view path, bool folder) const;

private:
    struct Transfer;
    bool perform(Transfer& t);

    Endpoint endpoint_;
    std::vector<std::string> folder_;
    bool connected_ = false;
    std::string reply_;
};

// Escaped URL of `path` (segments separated by "/") on the endpoint's host,
// relative to the login folder; a trailing "/" marks a folder.
std::string ftpUrl(const Endpoint& endpoint, std::string_view path);

}  // namespace rt::ftp
