// The B-tree operations of an NTX file: descents, navigation, seek,
// insert with page splits, erase with borrowing and merging, counts and
// the whole-tree check.  Each public operation holds the index lock for
// its duration (NtxFile::Access).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ntx_access.h"
#include "runtime/ntx_file.h"

namespace rt::ntx {

using detail::kMaxDepth;

// Orders by key bytes over the common length, then the shorter key first, then by record number,
// which gives each record one place among equal keys.
int NtxFile::compare(const Item& item, const Entry& e) const {
    const std::size_t n = std::min(item.key.size(), e.key.size());
    if (int c = std::memcmp(item.key.data(), e.key.data(), n); c != 0) return c < 0 ? -1 : 1;
    if (item.key.size() != e.key.size()) return item.key.size() < e.key.size() ? -1 : 1;
    if (item.recno != e.recno) return item.recno < e.recno ? -1 : 1;
    return 0;
}

// One descent from the root past every item for which before(item) holds
// (true up to a point in key order, then false): `out` is the last entry
// passed (takeLastBefore) or the first one not passed.
template <class Before>
bool NtxFile::descend(Before before, bool takeLastBefore, std::optional<Entry>& out) {
    out.reset();
    std::uint32_t page = hdr_.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        Page* p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && before(p->items[i])) ++i;
        // Child i holds only entries between item i - 1 and item i, so any candidate found deeper
        // lies closer to the boundary and overwrites `out`; a deeper page without a candidate
        // keeps the earlier one.
        if (takeLastBefore ? i > 0 : i < p->items.size()) {
            const Item& it = p->items[takeLastBefore ? i - 1 : i];
            out = Entry{it.key, it.recno};
        }
        if (p->leaf()) return true;
        page = p->child(i);
    }
}

// The last entry for which before(item) holds.
template <class Before>
bool NtxFile::lastBefore(Before before, std::optional<Entry>& out) {
    return descend(before, true, out);
}

// The first entry for which notBefore(item) holds.
template <class NotBefore>
bool NtxFile::firstNotBefore(NotBefore notBefore, std::optional<Entry>& out) {
    return descend([&](const Item& it) { return !notBefore(it); }, false, out);
}

bool NtxFile::first(std::optional<Entry>& out) {
    Access a(*this, false);
    // A predicate true for every item stops at index 0 on each page, so the descent follows the
    // leftmost children and ends at the smallest entry.
    return a.ok() && firstNotBefore([](const Item&) { return true; }, out);
}

bool NtxFile::last(std::optional<Entry>& out) {
    Access a(*this, false);
    return a.ok() && lastBefore([](const Item&) { return true; }, out);
}

bool NtxFile::next(const Entry& from_, std::optional<Entry>& out) {
    const Entry from = from_;  // `out` may hold the entry `from_` refers to
    Access a(*this, false);
    // Passing every entry up to and including `from` makes the first one not passed its successor,
    // whether or not `from` is still in the index.
    return a.ok() && firstNotBefore([&](const Item& it) { return compare(it, from) > 0; }, out);
}

bool NtxFile::prev(const Entry& from_, std::optional<Entry>& out) {
    const Entry from = from_;  // `out` may hold the entry `from_` refers to
    Access a(*this, false);
    return a.ok() && lastBefore([&](const Item& it) { return compare(it, from) < 0; }, out);
}

bool NtxFile::seek(std::string_view key, bool lastOne, std::optional<Entry>& out) {
    Access a(*this, false);
    if (!a.ok()) return false;
    // Only the first min(key length, item key length) bytes are compared, so a short seek key
    // equals every key it begins: with "AB", both "ABC" and "ABD" compare as 0.
    auto cmp = [&](const Item& it) {
        const std::size_t n = std::min(key.size(), it.key.size());
        return std::memcmp(it.key.data(), key.data(), n);
    };
    // The result need not match the seek key: with no key beginning "AB", the first-match search
    // answers the next greater key.
    if (lastOne) return lastBefore([&](const Item& it) { return cmp(it) <= 0; }, out);
    return firstNotBefore([&](const Item& it) { return cmp(it) >= 0; }, out);
}

bool NtxFile::insert(const Entry& e) {
    Access a(*this, true);
    if (!a.ok()) return false;
    if (hdr_.unique) {
        std::optional<Entry> same;
        // A unique index looks up the first entry not below the new key by bytes; if its key is
        // the same, the record is left out and insert still answers true.
        if (!firstNotBefore(
                [&](const Item& it) { return std::memcmp(it.key.data(), e.key.data(), it.key.size()) >= 0; }, same))
            return false;
        if (same && same->key == e.key) return true;
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> path;
    std::uint32_t page = hdr_.root;
    // Each branch page and the child index taken are recorded, so the split loop can reach parents
    // without parent pointers.
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        Page* p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && compare(p->items[i], e) < 0) ++i;
        if (i < p->items.size() && compare(p->items[i], e) == 0) return true;
        if (p->leaf()) {
            p->items.insert(p->items.begin() + static_cast<std::ptrdiff_t>(i), Item{0, e.recno, e.key});
            touch(page);
            break;
        }
        path.emplace_back(page, i);
        page = p->child(i);
    }
    // Split full pages upward.
    while (true) {
        Page* p = load(page);
        if (!p) return false;
        if (p->items.size() <= hdr_.maxItems) break;
        // With maxItems even, the overflowing page holds an odd count: with maxItems 4, five items
        // split as two left, the middle one up and two right.
        const std::size_t mid = p->items.size() / 2;
        Item up = p->items[mid];
        Page right;
        right.items.assign(p->items.begin() + static_cast<std::ptrdiff_t>(mid) + 1, p->items.end());
        right.last = p->last;
        // The middle item's child holds keys below it, so it becomes the left page's last child;
        // the left page keeps its offset and the middle item then points to it.
        p->last = up.child;
        p->items.resize(mid);
        touch(page);
        const std::uint32_t rightOff = alloc();
        cache_[rightOff] = std::move(right);
        up.child = page;
        if (path.empty()) {
            const std::uint32_t rootOff = alloc();
            Page& root = cache_[rootOff];
            root.items.push_back(std::move(up));
            root.last = rightOff;
            hdr_.root = rootOff;
            break;
        }
        auto [parentOff, idx] = path.back();
        path.pop_back();
        Page* parent = load(parentOff);
        if (!parent) return false;
        // Inserted at idx, the middle item points at the left page, and the slot after it,
        // formerly that same page, now points to the new right page; the parent may overflow in
        // turn.
        parent->items.insert(parent->items.begin() + static_cast<std::ptrdiff_t>(idx), std::move(up));
        parent->setChild(idx + 1, rightOff);
        touch(parentOff);
        page = parentOff;
    }
    return a.commit();
}

bool NtxFile::erase(const Entry& e) {
    Access a(*this, true);
    if (!a.ok()) return false;
    std::vector<std::pair<std::uint32_t, std::size_t>> path;
    std::uint32_t page = hdr_.root;
    Page* p = nullptr;
    std::size_t at = 0;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
        p = load(page);
        if (!p) return false;
        std::size_t i = 0;
        while (i < p->items.size() && compare(p->items[i], e) < 0) ++i;
        if (i < p->items.size() && compare(p->items[i], e) == 0) {
            at = i;
            break;
        }
        if (p->leaf()) return true;  // not in the index: nothing to remove
        path.emplace_back(page, i);
        page = p->child(i);
    }
    std::uint32_t leafOff = page;
    if (p->leaf()) {
        p->items.erase(p->items.begin() + static_cast<std::ptrdiff_t>(at));
        touch(page);
    } else {
        // Replace it by its predecessor, the last entry of the left subtree.
        const std::uint32_t holderOff = page;
        path.emplace_back(page, at);
        std::uint32_t down = p->items[at].child;
        Page* q = nullptr;
        for (int depth = 0;; ++depth) {
            if (depth > kMaxDepth) return corrupt("the tree is deeper than any index can be (a page loop)");
            q = load(down);
            if (!q) return false;
            if (q->leaf()) break;
            // Recording the last-child index keeps `path` complete down to the leaf, so rebalance
            // can climb back through every page of the predecessor's descent.
            path.emplace_back(down, q->items.size());
            down = q->last;
        }
        if (q->items.empty()) return corrupt("empty page " + std::to_string(down) + " below the root");
        Item pred = q->items.back();
        q->items.pop_back();
        touch(down);
        Page* holder = load(holderOff);
        if (!holder) return false;
        // Only key and record number are replaced, keeping the holder's child pointer; the leaf
        // lost an item and is where rebalancing starts.
        holder->items[at].key = pred.key;
        holder->items[at].recno = pred.recno;
        touch(holderOff);
        leafOff = down;
    }
    if (!rebalance(path, leafOff)) return false;
    return a.commit();
}

// Brings pages that fell below half a page back up by borrowing from a
// sibling or merging with it, from `cur` up along `path`; a root left
// without keys hands the root over to its only child.
bool NtxFile::rebalance(std::vector<std::pair<std::uint32_t, std::size_t>>& path, std::uint32_t cur) {
    const std::size_t half = hdr_.halfPage;
    while (!path.empty()) {
        Page* pg = load(cur);
        if (!pg) return false;
        // The root has no entry in `path`, so the loop ends before it is tested against half a
        // page; only an empty root is handled after the loop.
        if (pg->items.size() >= half) break;
        auto [parOff, idx] = path.back();
        path.pop_back();
        Page* par = load(parOff);
        if (!par) return false;
        const std::uint32_t leftOff = idx > 0 ? par->child(idx - 1) : 0;
        const std::uint32_t rightOff = idx < par->items.size() ? par->child(idx + 1) : 0;
        Page* left = leftOff ? load(leftOff) : nullptr;
        if (leftOff && !left) return false;
        Page* right = rightOff ? load(rightOff) : nullptr;
        if (rightOff && !right) return false;
        // Borrowing rotates through the parent: the left separator comes down as the page's first
        // item carrying the left sibling's last child, and the sibling's last item goes up.
        if (left && left->items.size() > half) {
            Item& sep = par->items[idx - 1];
            pg->items.insert(pg->items.begin(), Item{left->last, sep.recno, sep.key});
            sep.key = left->items.back().key;
            sep.recno = left->items.back().recno;
            left->last = left->items.back().child;
            left->items.pop_back();
            touch(leftOff), touch(cur), touch(parOff);
            break;
        }
        // The mirror rotation: the right separator joins the page's end with the old last child,
        // and the right sibling's first item goes up, its child becoming the page's last.
        if (right && right->items.size() > half) {
            Item& sep = par->items[idx];
            pg->items.push_back(Item{pg->last, sep.recno, sep.key});
            pg->last = right->items.front().child;
            sep.key = right->items.front().key;
            sep.recno = right->items.front().recno;
            right->items.erase(right->items.begin());
            touch(rightOff), touch(cur), touch(parOff);
            break;
        }
        // Merge with a sibling: A + separator + B into A, B freed.
        std::uint32_t aOff = cur, bOff = rightOff;
        std::size_t s = idx;
        // The left sibling is merged into when there is one, else the right one; s is the
        // separator between the two.
        if (left) {
            aOff = leftOff;
            bOff = cur;
            s = idx - 1;
        }
        if (!bOff) break;  // a parent with one child only: nothing to merge with
        Page* A = load(aOff);
        Page* B = load(bOff);
        if (!A || !B) return false;
        if (A->items.size() + B->items.size() + 1 > hdr_.maxItems) break;
        A->items.push_back(Item{A->last, par->items[s].recno, par->items[s].key});
        A->items.insert(A->items.end(), B->items.begin(), B->items.end());
        A->last = B->last;
        par->items.erase(par->items.begin() + static_cast<std::ptrdiff_t>(s));
        // Erasing the separator shifts the item that pointed at B into slot s, so that slot is
        // pointed at A, which now holds both pages; the parent lost an item and is checked next.
        par->setChild(s, aOff);
        touch(aOff), touch(parOff);
        release(bOff);
        cur = parOff;
    }
    Page* root = load(hdr_.root);
    if (!root) return false;
    // A root left with no keys but one child gives way to that child, lowering the tree one level;
    // an empty leaf root stays as the empty tree.
    if (root->items.empty() && !root->leaf()) {
        const std::uint32_t old = hdr_.root;
        hdr_.root = root->last;
        release(old);
    }
    return true;
}

// Visits the pages depth-first from the root; visit(page) answers how many
// of a branch page's leading subtrees (0 to items + 1) to enter.  False on a
// read error or a page reached twice.
template <class Visit>
bool NtxFile::walk(Visit visit) {
    std::vector<std::pair<std::uint32_t, int>> stack{{hdr_.root, 0}};
    std::uint64_t visited = 0;
    while (!stack.empty()) {
        auto [off, depth] = stack.back();
        stack.pop_back();
        // fileEnd_ divided by the page size is how many pages exist, so more visits than that mean
        // a page was entered twice.
        if (depth > kMaxDepth || ++visited > fileEnd_ / kPageSize)
            return corrupt("a page is reached twice (a page loop)");
        Page* p = load(off);
        if (!p) return false;
        const std::size_t subtrees = visit(*p);
        if (!p->leaf())
            for (std::size_t c = 0; c < subtrees; ++c) stack.emplace_back(p->child(c), depth + 1);
    }
    return true;
}

bool NtxFile::count(std::int64_t& n) {
    Access a(*this, false);
    if (!a.ok()) return false;
    n = 0;
    return walk([&](const Page& p) {
        n += static_cast<std::int64_t>(p.items.size());
        return p.items.size() + 1;
    });
}

bool NtxFile::position(const Entry& e, std::int64_t& pos) {
    Access a(*this, false);
    if (!a.ok()) return false;
    pos = 1;
    return walk([&](const Page& p) {
        // Example: with a root holding 10 and 20 and `e` at 15, i is 1, so 10 counts and children
        // 0 and 1 are entered; every visit in child 0 finds all items below `e` and counts it
        // whole.
        std::size_t i = 0;
        while (i < p.items.size() && compare(p.items[i], e) < 0) ++i;
        pos += static_cast<std::int64_t>(i);
        // Every subtree left of the first entry not below `e` counts whole,
        // and the one just before it partly.
        return i + 1;
    });
}

bool NtxFile::flush() {
    if (fd_ < 0 || readOnly_) return true;
    if (!writeBack()) return false;
    ::fdatasync(fd_);
    return true;
}

std::string NtxFile::check() {
    Access a(*this, false);
    if (!a.ok()) return fault_.text;
    struct Frame {
        std::uint32_t off;
        int depth;
        std::optional<Entry> lo, hi;
    };
    // Each frame carries the exclusive bounds its page's keys must lie between, unbounded at the
    // root; `seen` catches a page reached twice.
    std::vector<Frame> stack{{hdr_.root, 0, {}, {}}};
    std::unordered_set<std::uint32_t> seen;
    int leafDepth = -1;
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        if (!seen.insert(f.off).second) return "page " + std::to_string(f.off) + " is reached twice";
        if (f.depth > kMaxDepth) return "the tree is too deep";
        Page* p = load(f.off);
        if (!p) return fault_.text;
        if (p->items.empty() && f.depth > 0) return "page " + std::to_string(f.off) + " below the root is empty";
        for (std::size_t i = 0; i < p->items.size(); ++i) {
            const Item& it = p->items[i];
            if (it.key.size() != hdr_.keySize) return "a key of the wrong size";
            // Each key must be above the lower bound, below the upper one and above its left
            // neighbour, record numbers deciding between equal keys.
            if ((f.lo && compare(it, *f.lo) <= 0) || (f.hi && compare(it, *f.hi) >= 0) ||
                (i > 0 && compare(it, Entry{p->items[i - 1].key, p->items[i - 1].recno}) <= 0))
                return "keys out of order in page " + std::to_string(f.off);
        }
        if (p->leaf()) {
            if (leafDepth < 0) leafDepth = f.depth;
            if (leafDepth != f.depth) return "leaves at different depths";
            continue;
        }
        for (std::size_t i = 0; i <= p->items.size(); ++i) {
            // Child i inherits the parent's bounds, narrowed to item i - 1 below and item i above
            // where those exist.
            Frame c{p->child(i), f.depth + 1, f.lo, f.hi};
            if (i > 0) c.lo = Entry{p->items[i - 1].key, p->items[i - 1].recno};
            if (i < p->items.size()) c.hi = Entry{p->items[i].key, p->items[i].recno};
            stack.push_back(std::move(c));
        }
    }
    return {};
}

}  // namespace rt::ntx
