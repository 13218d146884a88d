// The NTX B-tree on its own: thousands of random inserts and removals keep
// it a sound tree whose walk equals a sorted reference, the bulk build
// gives the same walk, two handles on one file see each other's changes,
// and damaged files are refused with a corruption fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "dbf_fixture.h"
#include "runtime/error.h"
#include "runtime/ntx_file.h"

namespace {

using namespace rvz::testing;
using rt::ntx::Entry;
using rt::ntx::Fault;
using rt::ntx::NtxFile;

using Ref = std::set<std::pair<std::string, std::uint32_t>>;

// Zero-pads to six digits so that string order matches numeric order, for example 42 becomes
// "000042".
std::string key6(std::uint32_t n) {
    std::string s = std::to_string(n);
    return std::string(6 - s.size(), '0') + s;
}

// A small key size keeps pages wide (36 items), a large one narrow (2-3
// items): both shapes must split and merge right.
rt::ntx::Header header(std::uint16_t keySize) { return rt::ntx::makeHeader(keySize, 0, "C001", "", false, "T"); }

// next(*e, e) moves on from the current entry and leaves e empty after the last one; each step
// must report success.
std::vector<std::pair<std::string, std::uint32_t>> walkForward(NtxFile& f) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    std::optional<Entry> e;
    EXPECT_TRUE(f.first(e));
    while (e) {
        out.emplace_back(e->key, e->recno);
        EXPECT_TRUE(f.next(*e, e));
    }
    return out;
}

// Walks from the last entry with prev, then reverses the result so it can be compared with the
// forward order.
std::vector<std::pair<std::string, std::uint32_t>> walkBackward(NtxFile& f) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    std::optional<Entry> e;
    EXPECT_TRUE(f.last(e));
    while (e) {
        out.emplace_back(e->key, e->recno);
        EXPECT_TRUE(f.prev(*e, e));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Pads with spaces to the key size, or cuts longer text, so every key has exactly the tree's key
// size.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// The parameter is the key size of the tree under test.
class TreeTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(TreeTest, RandomInsertsAndRemovalsKeepTheTreeSoundAndOrdered) {
    ScratchDir dir;
    const std::string path = dir.file("t.ntx");
    const std::uint16_t size = GetParam();
    Fault fault;
    ASSERT_TRUE(NtxFile::create(path, header(size), {}, fault)) << fault.text;
    NtxFile f;
    ASSERT_TRUE(f.open(path, false, false, fault)) << fault.text;
    // Seeding with the key size makes each instance repeatable.
    std::mt19937 rng(size);
    Ref ref;
    // Narrow pages split far more often, so 800 inserts already give a deep tree for the 250-byte
    // keys.
    const int n = size > 100 ? 800 : 3000;
    for (int i = 0; i < n; ++i) {
        // Few distinct keys: long runs of duplicates ordered by record number.
        const std::string k = padded(key6(rng() % (n / 3)), size);
        const auto rec = static_cast<std::uint32_t>(i + 1);
        ASSERT_TRUE(f.insert(Entry{k, rec})) << f.fault().text;
        ref.emplace(k, rec);
    }
    // check returns an empty string for a sound tree and otherwise describes what it found wrong.
    ASSERT_EQ(f.check(), "");
    // Remove two thirds in random order, checking now and then.
    std::vector<std::pair<std::string, std::uint32_t>> all(ref.begin(), ref.end());
    std::shuffle(all.begin(), all.end(), rng);
    // For 3000 entries this removes 2000 and leaves 1000; the tree is checked after removal 0,
    // 500, 1000 and so on.
    for (std::size_t i = 0; i < all.size() * 2 / 3; ++i) {
        ASSERT_TRUE(f.erase(Entry{all[i].first, all[i].second})) << f.fault().text;
        ref.erase(all[i]);
        if (i % 500 == 0) {
            ASSERT_EQ(f.check(), "") << "after " << i << " removals";
        }
    }
    ASSERT_EQ(f.check(), "");
    const std::vector<std::pair<std::string, std::uint32_t>> want(ref.begin(), ref.end());
    EXPECT_EQ(walkForward(f), want);
    EXPECT_EQ(walkBackward(f), want);
    std::int64_t count = 0;
    ASSERT_TRUE(f.count(count));
    EXPECT_EQ(count, static_cast<std::int64_t>(want.size()));
    // Removing what is not there, or inserting what is, changes nothing.
    ASSERT_TRUE(f.erase(Entry{padded("nope", size), 1}));
    ASSERT_TRUE(f.insert(Entry{want.front().first, want.front().second}));
    ASSERT_TRUE(f.count(count));
    EXPECT_EQ(count, static_cast<std::int64_t>(want.size()));
    // Emptying it completely leaves an empty, sound tree that grows again.
    for (const auto& [k, r] : want) ASSERT_TRUE(f.erase(Entry{k, r}));
    ASSERT_EQ(f.check(), "");
    std::optional<Entry> e;
    ASSERT_TRUE(f.first(e));
    EXPECT_FALSE(e);
    // An emptied tree must accept a new first entry, and that entry becomes the first one again.
    ASSERT_TRUE(f.insert(Entry{padded("x", size), 9}));
    ASSERT_TRUE(f.first(e));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->recno, 9u);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, TreeTest,
                         ::testing::Values(std::uint16_t{6}, std::uint16_t{20}, std::uint16_t{250}));

TEST(NtxTree, BulkBuildWalksLikeTheSortedInputAndSurvivesReopening) {
    ScratchDir dir;
    const std::string path = dir.file("b.ntx");
    // 0 and 1 are the smallest builds. 36 fills one page of 6-byte keys, as the header comment
    // gives, and 37 needs a second page. 5000 gives several levels.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{36}, std::size_t{37}, std::size_t{5000}}) {
        std::vector<Entry> in;
        // 7 and 1000 share no factor, so for 5000 entries each of the 1000 keys appears five
        // times. The sort puts them in the tree's key-then-record order.
        for (std::uint32_t i = 0; i < n; ++i) in.push_back(Entry{key6(i * 7 % 1000), i + 1});
        std::sort(in.begin(), in.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
        Fault fault;
        ASSERT_TRUE(NtxFile::create(path, header(6), in, fault)) << fault.text;
        // These bytes are taken before the read-only walk, so the later comparison shows that
        // reading wrote nothing.
        const std::string bytes = readFile(path);
        NtxFile f;
        ASSERT_TRUE(f.open(path, true, false, fault)) << fault.text;
        ASSERT_EQ(f.check(), "") << n;
        std::vector<std::pair<std::string, std::uint32_t>> want;
        for (const auto& e : in) want.emplace_back(e.key, e.recno);
        EXPECT_EQ(walkForward(f), want) << n;
        f.close();
        // Reading changes nothing on disk.
        EXPECT_EQ(readFile(path), bytes);
        if (n == 5000) {
            // Positions and seeks agree with the input.
            ASSERT_TRUE(f.open(path, true, false, fault));
            std::int64_t pos = 0;
            // Positions count from 1, so the entry at index 1234 is at position 1235.
            ASSERT_TRUE(f.position(in[1234], pos));
            EXPECT_EQ(pos, 1235);
            std::optional<Entry> e;
            // A seek key shorter than the key size matches as a prefix. The expected record is the
            // first pair not below ("0005", 0), and want has the same order as in, so that index
            // is valid for both.
            ASSERT_TRUE(f.seek("0005", false, e));
            ASSERT_TRUE(e);
            EXPECT_EQ(e->key.substr(0, 4), "0005");
            EXPECT_EQ(
                e->recno,
                in[std::lower_bound(want.begin(), want.end(), std::make_pair(std::string("0005"), 0u)) - want.begin()]
                    .recno);
            ASSERT_TRUE(f.seek("0005", true, e));
            EXPECT_EQ(e->key.substr(0, 4), "0005");
            // "zzz" sorts after every digit key, so the seek succeeds but finds no entry.
            ASSERT_TRUE(f.seek("zzz", false, e));
            EXPECT_FALSE(e);
        }
    }
}

TEST(NtxTree, TwoHandlesSeeEachOthersChanges) {
    ScratchDir dir;
    const std::string path = dir.file("s.ntx");
    Fault fault;
    ASSERT_TRUE(NtxFile::create(path, header(6), {}, fault));
    NtxFile a, b;
    ASSERT_TRUE(a.open(path, true, false, fault));
    ASSERT_TRUE(b.open(path, true, false, fault));
    std::optional<Entry> e;
    ASSERT_TRUE(b.first(e));  // b now holds the (empty) root in its cache
    EXPECT_FALSE(e);
    // 200 entries need more than one page, so the root that b cached no longer describes the tree;
    // b must still find record 200.
    for (std::uint32_t i = 1; i <= 200; ++i) ASSERT_TRUE(a.insert(Entry{key6(i), i}));
    ASSERT_TRUE(b.last(e));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->recno, 200u);
    // An erase through b must also be seen by a, and the tree must stay sound.
    ASSERT_TRUE(b.erase(Entry{key6(200), 200}));
    ASSERT_TRUE(a.last(e));
    EXPECT_EQ(e->recno, 199u);
    EXPECT_EQ(a.check(), "");
}

TEST(NtxTree, DamagedFilesAreRefusedAsCorrupt) {
    ScratchDir dir;
    const std::string path = dir.file("c.ntx");
    std::vector<Entry> in;
    for (std::uint32_t i = 1; i <= 300; ++i) in.push_back(Entry{key6(i), i});
    Fault fault;
    ASSERT_TRUE(NtxFile::create(path, header(6), in, fault));
    const std::string good = readFile(path);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases{
        {"cut to half a header", [](std::string& b) { b.resize(500); }},
        {"wrong signature", [](std::string& b) { b[0] = 0x44; }},
        {"key size zero", [](std::string& b) { b[14] = b[15] = 0; }},
        {"root past the end", [](std::string& b) { b[6] = 0x10; }},
        {"root not on a page", [](std::string& b) { b[4] = 7; }},
        {"item count too large", [](std::string& b) { b[1024] = static_cast<char>(0xFF); }},
        {"item offset off the page", [](std::string& b) { b[1024 + 2] = static_cast<char>(0xFF), b[1024 + 3] = 0x7F; }},
        {"last page cut", [](std::string& b) { b.resize(b.size() - 100); }},
        {"child pointing at itself",
         [](std::string& b) {
             // The root is the last page written; point its first child at it.
             const std::size_t root = static_cast<unsigned char>(b[4]) | (static_cast<unsigned char>(b[5]) << 8);
             // The root page's bytes 2 and 3 give the offset of its first item. The four bytes
             // written there are the root's own offset, low byte first.
             const std::size_t at =
                 root + (static_cast<unsigned char>(b[root + 2]) | (static_cast<unsigned char>(b[root + 3]) << 8));
             for (int i = 0; i < 4; ++i)
                 b[at + static_cast<std::size_t>(i)] = static_cast<char>((root >> (8 * i)) & 0xFF);
         }},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        writeFile(path, bytes);
        NtxFile f;
        Fault open;
        // Some damage fails the open itself; otherwise it must show up when moving to both ends or
        // counting. Taking f.fault() lets the same Corruption check cover both paths.
        bool ok = f.open(path, false, true, open);
        if (ok) {
            std::optional<Entry> e;
            ok = f.first(e) && f.last(e);
            if (ok) {
                std::int64_t n = 0;
                ok = f.count(n);
            }
            open = f.fault();
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(open.genCode, rt::gencode::Corruption) << c.what << ": " << open.text;
    }
}

}  // namespace
