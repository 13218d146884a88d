/*
 * Runs FTP transfers against one server through libcurl: each operation fills a Transfer (URL,
 * where the body goes, what an upload reads) and perform runs it on a fresh easy handle, so no
 * connection is held between calls. The session's only state is folder_, the segments of the
 * current folder that urlFor puts before every name, and reply_, the server's last reply line or
 * curl's message after a failure. cwd takes a folder only after listing it succeeds. Downloads
 * land in a temporary file renamed into place only when complete.
 */
#include "runtime/ftp_session.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace rt::ftp {

namespace {

// Waits that keep a dead host or a stalled transfer from holding the
// operator's screen for ever.
constexpr long kConnectSeconds = 30;
// Used both as the reply timeout and as the low-speed window: a transfer under 1 byte per second
// for 60 seconds is aborted.
constexpr long kStallSeconds = 60;

// curl_global_init must run once per process before any handle; call_once keeps sessions made on
// several threads from racing on it.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// curl_easy_escape needs a handle, so a short-lived one is made per segment; the result is "" when
// no handle or no escape could be made.
std::string escaped(std::string_view segment) {
    CURL* c = curl_easy_init();
    if (!c) return {};
    char* e = curl_easy_escape(c, segment.data(), static_cast<int>(segment.size()));
    std::string out = e ? e : "";
    curl_free(e);
    curl_easy_cleanup(c);
    return out;
}

// Empty parts and "." are dropped, so "/a//./b/" gives {"a","b"}; ".." is kept for cwd to resolve.
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty() && part != ".") out.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// The colon count is checked before front(), so an empty host never reads a first character;
// "host:21" keeps its one colon unbracketed.
std::string hostPart(std::string_view host) {
    // An IPv6 address carries ":" of its own and needs brackets in a URL.
    if (std::count(host.begin(), host.end(), ':') > 1 && host.front() != '[') return "[" + std::string(host) + "]";
    return std::string(host);
}

// Each segment is escaped on its own, so "a b" becomes "a%20b" while the joining slashes stay
// literal.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += escaped(p);
    }
    return out;
}

// Answering the full size tells curl the body was taken; a smaller answer would abort the
// transfer.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

std::size_t toString(char* data, std::size_t size, std::size_t n, void* target) {
    static_cast<std::string*>(target)->append(data, size * n);
    return size * n;
}

// A short fwrite (a full disk) returns fewer bytes than offered, which makes curl stop with a
// write error.
std::size_t toFile(char* data, std::size_t size, std::size_t n, void* target) {
    return std::fwrite(data, size, n, static_cast<std::FILE*>(target)) * size;
}

// Answering 0 at end of file tells curl the upload is complete.
std::size_t fromFile(char* data, std::size_t size, std::size_t n, void* source) {
    return std::fread(data, size, n, static_cast<std::FILE*>(source)) * size;
}

// Keeps the server's last reply line (FTP replies arrive as header lines).
std::size_t replyLine(char* data, std::size_t size, std::size_t n, void* target) {
    // Trailing CR/LF are stripped and blank lines skipped, so after a transfer reply_ holds the
    // last real line, such as "226 Transfer complete".
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(target) = line;
    return size * n;
}

// Upload counters are chosen when any upload is under way, download counters otherwise; totals may
// be 0 when unknown. Returning 0 lets the transfer go on.
int progressOf(void* p, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    const auto* progress = static_cast<const Progress*>(p);
    if (progress && *progress) {
        if (ulTotal > 0 || ulNow > 0) (*progress)(ulNow, ulTotal);
        else (*progress)(dlNow, dlTotal);
    }
    return 0;
}

// Turns a names-only listing into entries: "a\r\nb\r\n" gives {"a","b"}, with CRs and empty lines
// dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string ftpUrl(const Endpoint& endpoint, std::string_view path) {
    std::string url = "ftp://" + hostPart(endpoint.host) + "/" + joined(segments(path));
    if (!path.empty() && path.back() == '/' && url.back() != '/') url += '/';
    return url;
}

// Where the body goes is chosen in order: out, else text, else discarded; a non-null in makes it
// an upload. length is set by perform, -1 when the server gave no size.
struct Session::Transfer {
    std::string url;
    bool listOnly = false;
    bool noBody = false;
    std::FILE* out = nullptr;
    std::string* text = nullptr;
    std::FILE* in = nullptr;
    curl_off_t inSize = -1;
    const Progress* progress = nullptr;
    // results
    curl_off_t length = -1;
};

Session::Session(Endpoint endpoint) : endpoint_(std::move(endpoint)) { globalInit(); }

Session::~Session() { close(); }

// Only forgets state: with a handle per transfer there is no connection to close.
void Session::close() {
    connected_ = false;
    folder_.clear();
}

// Each segment is followed by "/": {"pub","x"} gives "pub/x/", and no segments give "", the login
// folder.
std::string Session::currentFolder() const {
    std::string out;
    for (const auto& f : folder_) out += f + "/";
    return out;
}

// folder adds the trailing "/" that makes ftpUrl produce a listable folder URL rather than a file
// URL.
std::string Session::urlFor(std::string_view path, bool folder) const {
    std::string full = currentFolder();
    full += path;
    if (folder && (full.empty() || full.back() != '/')) full += '/';
    return ftpUrl(endpoint_, full);
}

// Each call builds and frees its own handle; NOSIGNAL lets the timeouts work without signals in a
// threaded program, and the error buffer lives until its message is copied into reply_.
bool Session::perform(Transfer& t) {
    CurlPtr c(curl_easy_init());
    if (!c) {
        reply_ = "sem biblioteca de transferencia";
        return false;
    }
    char error[CURL_ERROR_SIZE] = {0};
    CURL* h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, endpoint_.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, endpoint_.password.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(h, CURLOPT_FTP_RESPONSE_TIMEOUT, kStallSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, replyLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply_);
    if (t.listOnly) curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    if (t.noBody) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (t.out) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, t.out);
    } else if (t.text) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, toString);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, t.text);
    } else {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    }
    if (t.in) {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, fromFile);
        curl_easy_setopt(h, CURLOPT_READDATA, t.in);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, t.inSize);
    }
    if (t.progress && *t.progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressOf);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, t.progress);
    }
    const CURLcode rc = curl_easy_perform(h);
    // Read even when the transfer failed; size() depends on it after a NOBODY request.
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t.length);
    if (rc != CURLE_OK) {
        reply_ = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        return false;
    }
    return true;
}

// A names-only listing of the login folder proves the host answers and the login is accepted; the
// current folder is cleared first.
bool Session::connect() {
    close();
    Transfer t;
    std::string text;
    t.url = ftpUrl(endpoint_, "");
    t.listOnly = true;
    t.text = &text;
    connected_ = perform(t);
    return connected_;
}

std::optional<std::vector<std::string>> Session::list(std::string_view folder) {
    Transfer t;
    std::string text;
    t.url = urlFor(folder, true);
    t.listOnly = true;
    t.text = &text;
    if (!perform(t)) return std::nullopt;
    return lines(text);
}

// An absolute name starts from the root, and ".." above the root stays there: from {"pub"},
// "../a/./b" gives {"a","b"}. The target is tried by listing it, and the old folder is restored if
// that fails.
bool Session::cwd(std::string_view folder) {
    std::vector<std::string> target = folder.starts_with('/') ? std::vector<std::string>{} : folder_;
    for (auto& s : segments(folder)) {
        if (s == "..") {
            if (!target.empty()) target.pop_back();
        } else {
            target.push_back(std::move(s));
        }
    }
    std::vector<std::string> saved = std::move(folder_);
    folder_ = std::move(target);
    if (!list()) {
        folder_ = std::move(saved);
        return false;
    }
    return true;
}

// NOBODY asks only for the size; a server that gives none (length -1) yields nullopt.
std::optional<std::int64_t> Session::size(std::string_view name) {
    Transfer t;
    t.url = urlFor(name, false);
    t.noBody = true;
    if (!perform(t) || t.length < 0) return std::nullopt;
    return static_cast<std::int64_t>(t.length);
}

// The temporary file sits beside localPath so the rename stays on one filesystem. mkstemp creates
// it readable by the owner alone; chmod widens it only once complete. flush and fsync expose a
// full disk before the rename, and a size differing from the announced length fails the download.
// On any failure the temporary file is removed and localPath is left as it was.
bool Session::download(std::string_view remote, const std::string& localPath, const Progress& progress) {
    namespace fs = std::filesystem;
    std::string pattern = localPath + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());  // private until complete
    if (fd < 0) {
        reply_ = "nao criou " + localPath;
        return false;
    }
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(pattern.c_str());
        reply_ = "nao criou " + localPath;
        return false;
    }
    Transfer t;
    t.url = urlFor(remote, false);
    t.out = out;
    t.progress = &progress;
    bool ok = perform(t);
    const bool written = std::fflush(out) == 0 && ::fsync(fd) == 0;
    std::fclose(out);
    std::error_code ec;
    if (ok && !written) {
        reply_ = "nao gravou " + localPath;
        ok = false;
    }
    if (ok && t.length >= 0 && static_cast<curl_off_t>(fs::file_size(pattern, ec)) != t.length) {
        reply_ = "transferencia incompleta de " + std::string(remote);
        ok = false;
    }
    if (ok) {
        ::chmod(pattern.c_str(), 0644);
        if (std::rename(pattern.c_str(), localPath.c_str()) != 0) {
            reply_ = "nao renomeou para " + localPath;
            ok = false;
        }
    }
    if (!ok) fs::remove(pattern, ec);
    return ok;
}

// The size is taken first because curl announces it to the server; a file that cannot be measured
// or opened fails before any connection.
bool Session::upload(const std::string& localPath, std::string_view remote, const Progress& progress) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(localPath, ec);
    std::FILE* in = ec ? nullptr : std::fopen(localPath.c_str(), "rb");
    if (!in) {
        reply_ = "nao abriu " + localPath;
        return false;
    }
    Transfer t;
    t.url = urlFor(remote, false);
    t.in = in;
    t.inSize = static_cast<curl_off_t>(bytes);
    t.progress = &progress;
    const bool ok = perform(t);
    std::fclose(in);
    return ok;
}

}  // namespace rt::ftp
