/*
 * Converts between the 1024-byte NTX pages and the Header and Page structs, with every integer
 * little-endian. makeHeader derives the sizes a new index needs from its key size. parseHeader and
 * parsePage check each field against the page and against each other and answer a fault text, and
 * parseHeader leaves `out` untouched on a fault. buildHeader and buildPage write zero-filled page
 * images in the layout the parsers read back; parsePage needs the parsed header for item and key
 * sizes.
 */
#include "runtime/ntx_page.h"

#include <cstring>

namespace rt::ntx {

namespace {

std::uint16_t get16(std::string_view b, std::size_t at) {
    // Bytes go through unsigned char so that a byte above 127 does not sign-extend into the high
    // bits.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t get32(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(b[at])} |
           (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 3])} << 24);
}

void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A NUL-terminated text inside a fixed slot; false when it has no end.
bool slotText(std::string_view b, std::size_t at, std::size_t len, std::string& out) {
    std::string_view slot = b.substr(at, len);
    const std::size_t end = slot.find('\0');
    if (end == std::string_view::npos) return false;
    out.assign(slot.substr(0, end));
    return true;
}

void putText(std::string& b, std::size_t at, std::size_t len, const std::string& text) {
    // At most len - 1 bytes are copied into the zero-filled page, so the slot keeps a NUL for
    // slotText to find; a longer text is cut.
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), len - 1));
}

constexpr std::size_t kExprAt = 22;
constexpr std::size_t kUniqueAt = 278;
constexpr std::size_t kDescendAt = 280;
constexpr std::size_t kForAt = 282;
constexpr std::size_t kTagAt = 538;

// The count takes 2 bytes and each of the maxItems + 1 offset slots 2 more; with maxItems 50 the
// first item starts at byte 104.
std::size_t firstItemOffset(const Header& h) { return 2 + 2 * (std::size_t{h.maxItems} + 1); }

}  // namespace

Header makeHeader(std::uint16_t keySize, std::uint16_t keyDec, std::string keyExpr, std::string forExpr, bool unique,
                  std::string tagName) {
    Header h;
    h.keySize = keySize;
    h.keyDec = keyDec;
    h.itemSize = static_cast<std::uint16_t>(keySize + 8);
    // Each item needs itemSize bytes plus a 2-byte offset slot, and one extra item holds the last
    // child: a 10-byte key gives itemSize 18, 1022 / 20 - 1 = 50 items and half page 25; an 8-byte
    // key gives 1022 / 18 - 1 = 55, made even as 54.
    std::uint16_t max = static_cast<std::uint16_t>((kPageSize - 2) / (h.itemSize + 2) - 1);
    if (max % 2 != 0) --max;
    h.maxItems = max;
    h.halfPage = static_cast<std::uint16_t>(max / 2);
    h.keyExpr = std::move(keyExpr);
    h.forExpr = std::move(forExpr);
    h.unique = unique;
    h.tagName = std::move(tagName);
    // Cut to 10 bytes so the 11-byte slot keeps its terminating NUL.
    if (h.tagName.size() >= kTagSize) h.tagName.resize(kTagSize - 1);
    h.signature = static_cast<std::uint16_t>(kSignature | (h.forExpr.empty() ? 0 : kForFlag));
    return h;
}

std::string parseHeader(std::string_view page, Header& out) {
    if (page.size() < kPageSize) return "header page is cut short";
    Header h;
    h.signature = get16(page, 0);
    h.version = get16(page, 2);
    h.root = get32(page, 4);
    h.freePage = get32(page, 8);
    h.itemSize = get16(page, 12);
    h.keySize = get16(page, 14);
    h.keyDec = get16(page, 16);
    h.maxItems = get16(page, 18);
    h.halfPage = get16(page, 20);
    // Only the low byte counts, with the FOR bit masked out, so signatures 6 and 7 both pass this
    // check.
    const std::uint16_t kind = static_cast<std::uint16_t>(h.signature & 0xFF & ~kForFlag);
    if (kind != kSignature && kind != 2) return "not an index file (signature " + std::to_string(h.signature) + ")";
    if (h.keySize == 0 || h.keySize > kMaxKeySize) return "key size " + std::to_string(h.keySize) + " out of range";
    if (h.itemSize != h.keySize + 8) return "item size does not match the key size";
    // The offset table and maxItems + 1 items must fit in the page, which is the layout buildPage
    // writes.
    if (h.maxItems < 2 || firstItemOffset(h) + (std::size_t{h.maxItems} + 1) * h.itemSize > kPageSize)
        return "items per page " + std::to_string(h.maxItems) + " do not fit a page";
    if (h.halfPage == 0 || h.halfPage > h.maxItems) return "half page out of range";
    if (h.keyDec >= h.keySize && h.keyDec != 0) return "key decimals out of range";
    // Offset 0 is the header page, so it cannot be the root; a free-page offset of 0 means none
    // and passes.
    if (h.root == 0 || h.root % kPageSize != 0) return "root page offset " + std::to_string(h.root) + " is not a page";
    if (h.freePage % kPageSize != 0) return "free page offset is not a page";
    if (!slotText(page, kExprAt, kExprSize, h.keyExpr) || h.keyExpr.empty()) return "key expression is missing";
    h.unique = page[kUniqueAt] != 0;
    h.descending = page[kDescendAt] != 0;
    // An unterminated FOR expression or tag name is read as empty instead of failing, unlike the
    // key expression.
    if (!slotText(page, kForAt, kExprSize, h.forExpr)) h.forExpr.clear();
    if (!slotText(page, kTagAt, kTagSize, h.tagName)) h.tagName.clear();
    out = std::move(h);
    return {};
}

std::string buildHeader(const Header& h) {
    std::string b(kPageSize, '\0');
    put16(b, 0, h.signature);
    put16(b, 2, h.version);
    put32(b, 4, h.root);
    put32(b, 8, h.freePage);
    put16(b, 12, h.itemSize);
    put16(b, 14, h.keySize);
    put16(b, 16, h.keyDec);
    put16(b, 18, h.maxItems);
    put16(b, 20, h.halfPage);
    putText(b, kExprAt, kExprSize, h.keyExpr);
    b[kUniqueAt] = h.unique ? 1 : 0;
    b[kDescendAt] = h.descending ? 1 : 0;
    putText(b, kForAt, kExprSize, h.forExpr);
    putText(b, kTagAt, kTagSize, h.tagName);
    return b;
}

std::string parsePage(std::string_view bytes, const Header& h, std::uint64_t fileSize, Page& out) {
    if (bytes.size() < kPageSize) return "page is cut short";
    const std::size_t n = get16(bytes, 0);
    if (n > h.maxItems) return "page holds " + std::to_string(n) + " items, more than " + std::to_string(h.maxItems);
    out.items.clear();
    out.items.reserve(n);
    out.last = 0;
    // Reads n + 1 offsets from the page's own table instead of assuming buildPage's layout; the
    // last one locates only the child above the last key.
    for (std::size_t i = 0; i <= n; ++i) {
        const std::size_t at = get16(bytes, 2 + 2 * i);
        if (at < 2 || at + h.itemSize > kPageSize) return "item offset " + std::to_string(at) + " runs off the page";
        const std::uint32_t child = get32(bytes, at);
        // A child of 0 passes, since 0 is a page multiple below any nonempty file size; that 0 is
        // how a leaf item is stored.
        if (child % kPageSize != 0 || child >= fileSize)
            return "child page offset " + std::to_string(child) + " is not a page";
        if (i == n) {
            out.last = child;
        } else {
            Item it;
            it.child = child;
            it.recno = get32(bytes, at + 4);
            it.key.assign(bytes.substr(at + 8, h.keySize));
            out.items.push_back(std::move(it));
        }
    }
    // A page is either a leaf (no children at all) or has a child on every side.
    const bool leaf = out.last == 0;
    for (const Item& it : out.items)
        if ((it.child == 0) != leaf) return "page mixes leaf and branch items";
    return {};
}

std::string buildPage(const Page& p, const Header& h) {
    std::string b(kPageSize, '\0');
    const std::size_t n = p.items.size();
    put16(b, 0, static_cast<std::uint16_t>(n));
    const std::size_t first = firstItemOffset(h);
    // Offsets are written for all maxItems + 1 slots, used or not, with each item placed right
    // after the previous one.
    for (std::size_t i = 0; i <= h.maxItems; ++i)
        put16(b, 2 + 2 * i, static_cast<std::uint16_t>(first + i * h.itemSize));
    for (std::size_t i = 0; i <= n; ++i) {
        const std::size_t at = first + i * h.itemSize;
        if (i == n) {
            put32(b, at, p.last);
            continue;
        }
        const Item& it = p.items[i];
        put32(b, at, it.child);
        put32(b, at + 4, it.recno);
        // A key shorter than keySize leaves zero bytes after it; a longer one is cut.
        std::memcpy(b.data() + at + 8, it.key.data(), std::min<std::size_t>(it.key.size(), h.keySize));
    }
    return b;
}

}  // namespace rt::ntx
