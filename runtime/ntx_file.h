#pragma once
// One NTX index file: a B-tree of (key, record number) entries in pages of
// 1024 bytes (layout in ntx_page.h).  Entries are ordered by key bytes and,
// among equal keys, by record number, so every record has one exact place.
//
// Sharing: in shared use every operation takes a lock on the index file
// (read lock to read, write lock to change) and first compares the header
// page and the file's size and time with what it saw last; when another
// process changed the file, the pages it holds are dropped and read again.
// A change writes its pages and a bumped header version before the lock
// goes.  Exclusive use skips both.
//
// Faults (a corrupt or cut page, a lock that never came, an I/O error) make
// the operation answer false with fault() describing it; the caller raises.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/ntx_page.h"

namespace rt::ntx {

struct Entry {
    std::string key;
    std::uint32_t recno = 0;
};

struct Fault {
    int genCode = 0;
    std::string text;
    int osCode = 0;
};

// How long an operation waits for another process's index lock.
constexpr int kIndexLockWaitMs = 10000;

class NtxFile {
public:
    NtxFile() = default;
    ~NtxFile();
    NtxFile(const NtxFile&) = delete;
    NtxFile& operator=(const NtxFile&) = delete;

    // Writes a new index file holding `sorted` (ascending by key, then
    // record number).  The file is written aside and renamed into place, so
    // a process that has the old file open keeps reading a whole file.
    [[nodiscard]] static bool create(const std::string& path, Header header, const std::vector<Entry>& sorted,
                                     Fault& fault);

    [[nodiscard]] bool open(const std::string& path, bool shared, bool readOnly, Fault& fault);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const Header& header() const { return hdr_; }
    const std::string& path() const { return path_; }
    const Fault& fault() const { return fault_; }

    // Positioning: `out` is empty when there is no such entry.
    bool first(std::optional<Entry>& out);
    bool last(std::optional<Entry>& out);
    bool next(const Entry& from, std::optional<Entry>& out);  // smallest entry after `from`
    bool prev(const Entry& from, std::optional<Entry>& out);  // largest entry before `from`
    // The first entry whose key, cut to the length of `key`, is not below
    // it; with `lastOne`, the last entry whose cut key is not above it.
    bool seek(std::string_view key, bool lastOne, std::optional<Entry>& out);

    // Adds an entry (nothing when it is there already, or when the index is
    // unique and holds the key for another record); removes one (nothing
    // when it is not there).
    bool insert(const Entry& e);
    bool erase(const Entry& e);

    bool count(std::int64_t& n);
    // 1-based place of `e` among the entries (entries before it + 1).
    bool position(const Entry& e, std::int64_t& pos);
    [[nodiscard]] bool flush();
    // Walks the whole tree: "" when it is a sound B-tree (ordered keys, every
    // leaf at one depth, no empty page but the root, no page reached twice).
    std::string check();

private:
    struct Stamp {
        std::string head;  // the first 24 header bytes
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    class Access;
    friend class Access;

    bool faultOut(int genCode, std::string text, int osCode = 0);
    bool corrupt(const std::string& text);
    bool refresh();
    bool readStamp(Stamp& s);
    Page* load(std::uint32_t offset);
    void touch(std::uint32_t offset) { dirty_.insert(offset); }
    std::uint32_t alloc();
    void release(std::uint32_t offset);
    [[nodiscard]] bool writeBack();
    int compare(const Item& item, const Entry& e) const;
    template <class Before>
    bool descend(Before before, bool takeLastBefore, std::optional<Entry>& out);
    template <class Before>
    bool lastBefore(Before before, std::optional<Entry>& out);
    template <class NotBefore>
    bool firstNotBefore(NotBefore notBefore, std::optional<Entry>& out);
    template <class Visit>
    bool walk(Visit visit);
    bool rebalance(std::vector<std::pair<std::uint32_t, std::size_t>>& path, std::uint32_t cur);

    int fd_ = -1;
    std::string path_;
    bool shared_ = false;
    bool readOnly_ = false;
    Header hdr_;
    Stamp stamp_;
    std::uint64_t fileEnd_ = 0;
    std::unordered_map<std::uint32_t, Page> cache_;
    std::unordered_set<std::uint32_t> dirty_;
    Fault fault_;
};

}  // namespace rt::ntx
