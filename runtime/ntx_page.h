#pragma once
// The NTX index file on disk: pages of 1024 bytes, the first one the header.
//
// Header page (little-endian):
//   0  u16 signature (6; +1 when a FOR condition is stored)
//   2  u16 version: bumped on every change, so other processes see that
//          the pages they hold may be stale
//   4  u32 root page offset
//   8  u32 first free page (0 = none; a free page keeps the next one in its
//          first item's child field)
//  12  u16 item size (key size + 8)      14  u16 key size
//  16  u16 key decimals                  18  u16 max items per page
//  20  u16 half page (the least a page other than the root should hold)
//  22  key expression, NUL-terminated (256 bytes)
// 278  unique flag                       280  descending flag
// 282  FOR expression, NUL-terminated (256 bytes)
// 538  tag name (11 bytes)
//
// Key page:
//   0  u16 item count n
//   2  u16 offsets of items 0..max (n keys plus the pointer to the last child)
//   items: u32 child page offset (0 in a leaf), u32 record number, key bytes
// Item i's child holds the keys below key i; item n's child the keys above
// the last one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt::ntx {

constexpr std::size_t kPageSize = 1024;
constexpr std::size_t kMaxKeySize = 256;
constexpr std::size_t kExprSize = 256;
constexpr std::size_t kTagSize = 11;
constexpr std::uint16_t kSignature = 6;
constexpr std::uint16_t kForFlag = 1;

struct Header {
    std::uint16_t signature = kSignature;
    std::uint16_t version = 0;
    std::uint32_t root = 0;
    std::uint32_t freePage = 0;
    std::uint16_t itemSize = 0;
    std::uint16_t keySize = 0;
    std::uint16_t keyDec = 0;
    std::uint16_t maxItems = 0;
    std::uint16_t halfPage = 0;
    std::string keyExpr;
    bool unique = false;
    bool descending = false;
    std::string forExpr;
    std::string tagName;
};

// A header for a key of `keySize` bytes: item size, items per page (an even
// number, so two half pages plus the separator fill one page) and half page.
Header makeHeader(std::uint16_t keySize, std::uint16_t keyDec, std::string keyExpr, std::string forExpr, bool unique,
                  std::string tagName);

// "" when the header page is sound, else the fault in words.
std::string parseHeader(std::string_view page, Header& out);
std::string buildHeader(const Header& h);

struct Item {
    std::uint32_t child = 0;
    std::uint32_t recno = 0;
    std::string key;
};

struct Page {
    std::vector<Item> items;  // the keys, ascending
    std::uint32_t last = 0;   // child above the last key
    bool leaf() const { return last == 0; }
    std::uint32_t child(std::size_t i) const { return i < items.size() ? items[i].child : last; }
    void setChild(std::size_t i, std::uint32_t page) {
        if (i < items.size()) items[i].child = page;
        else last = page;
    }
};

// Parses a key page; `fileSize` bounds the child offsets.  "" when sound.
std::string parsePage(std::string_view bytes, const Header& h, std::uint64_t fileSize, Page& out);
std::string buildPage(const Page& p, const Header& h);

}  // namespace rt::ntx
