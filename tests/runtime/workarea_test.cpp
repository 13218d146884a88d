// The work-area manager (numbers, aliases, selection that is restored),
// drivers plugged in by name, the inherited skip that honours the filter
// and SET DELETED, and expressions reading fields through the areas.
#include <gtest/gtest.h>

#include "dbf_fixture.h"
#include "runtime/expr.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"

namespace {

using namespace rvz::testing;

// A driver that keeps its records in memory and gives only the operations
// a driver must give; everything else is the inherited behaviour.
class MemoryArea final : public rt::WorkArea {
public:
    // open copies this list into the area, so it must be set before each use() of this driver.
    static inline std::vector<int> seed;  // values of the records of the next open

    // Moves to the last record, then the inherited skipFilter(-1) steps back over the records that
    // are hidden.
    bool goBottom() override { return goTo(static_cast<std::int64_t>(vals_.size())) && skipFilter(-1); }
    // Any number outside 1..count lands on the phantom record count+1, with both BOF and EOF set.
    // Each move clears found_, so an earlier seek result does not linger.
    bool goTo(std::int64_t n) override {
        found_ = false;
        if (n >= 1 && n <= static_cast<std::int64_t>(vals_.size())) {
            rec_ = n;
            bof_ = eof_ = false;
        } else {
            rec_ = static_cast<std::int64_t>(vals_.size()) + 1;
            bof_ = eof_ = true;
        }
        return true;
    }
    // Goes to record 1 and skips forward over hidden records. If that runs off the end, BOF is set
    // as well, so a table with nothing visible shows both ends.
    bool goTop() override {
        goTo(1);
        skipFilter(1);
        if (eof_) bof_ = true;
        return true;
    }
    // Consults neither the filter nor the deleted flags. Skipping forward at EOF stays put.
    // Skipping back past record 1 stays on record 1 with BOF set. A skip of zero moves nothing.
    bool skipRaw(std::int64_t n) override {
        if (n > 0) {
            if (!eof_) goTo(rec_ + n);
            bof_ = false;
        } else if (n < 0) {
            if (rec_ + n < 1) {
                goTo(1);
                bof_ = true;
            } else {
                goTo(rec_ + n);
            }
        }
        return true;
    }
    // The flag is ignored. The new record holds 0, is not deleted and becomes current.
    bool append(bool) override {
        vals_.push_back(0);
        del_.push_back(false);
        return goTo(static_cast<std::int64_t>(vals_.size()));
    }
    // The assignment yields true, so this answers true except at EOF, where nothing is touched.
    bool deleteRec() override { return !eof_ && (del_[idx()] = true); }
    bool deleted() override { return !eof_ && del_[idx()]; }
    // At EOF the phantom record reads as 0, and writing to it fails.
    rt::Value getValue(int) override { return eof_ ? rt::Value(0) : rt::Value(vals_[idx()]); }
    bool putValue(int, const rt::Value& v) override {
        if (eof_) return false;
        vals_[idx()] = static_cast<int>(v.toInt());
        return true;
    }
    // The inner assignment yields false, which is negated to true, so recall answers true except
    // at EOF.
    bool recall() override { return !eof_ && !(del_[idx()] = false); }
    std::int64_t recCount() override { return static_cast<std::int64_t>(vals_.size()); }
    std::int64_t recNo() override { return rec_; }
    // Natural order is the key order here: values ascend.
    bool seek(const rt::Value& key, bool softSeek, bool) override {
        // Looks for the first value not below the key; an equal value sets found. Otherwise a soft
        // seek stops there with found false. Without soft seek, or when no value is large enough,
        // goTo(0) leaves the area at EOF. For example, key 0 over 1..10 stops on record 1 only
        // when soft. The third flag is ignored.
        for (std::size_t i = 0; i < vals_.size(); ++i) {
            if (vals_[i] >= key.toInt()) {
                found_ = vals_[i] == key.toInt();
                if (found_ || softSeek) {
                    rec_ = static_cast<std::int64_t>(i) + 1;
                    bof_ = eof_ = false;
                    return true;
                }
                break;
            }
        }
        return goTo(0);  // not found: end of file, found cleared
    }
    // Creation is refused, which is why openTen opens this driver with use().
    bool create(const rt::OpenInfo&) override { return false; }
    // The table always has one numeric field V of width 5. The deleted flags are reset to match
    // the seed, and the area starts on the first visible record.
    bool open(const rt::OpenInfo& info) override {
        fileName_ = info.name;
        fields_ = {rt::FieldInfo{"V", 'N', 5, 0}};
        vals_ = seed;
        del_.assign(vals_.size(), false);
        return goTop();
    }

private:
    // Valid only on a real record, which is why each accessor checks EOF first.
    std::size_t idx() const { return static_cast<std::size_t>(rec_ - 1); }
    std::vector<int> vals_;
    std::vector<bool> del_;
    std::int64_t rec_ = 0;
};

// Each call gives a fresh area, so areas of this driver share only the static seed.
class MemoryRdd final : public rt::Rdd {
public:
    std::string name() const override { return "MEMTEST"; }
    std::unique_ptr<rt::WorkArea> newWorkArea() override { return std::make_unique<MemoryArea>(); }
};

void registerMemory() {
    // The static initializer makes registration happen once per process, so every test may call
    // this. A second registration of the name would be refused, as a later test shows.
    static const bool once = rt::registerRdd("MEMTEST", [] { return std::make_unique<MemoryRdd>(); });
    (void)once;
}

// Opens ten records valued 1..10 with the named driver in area 1.
void openTen(const std::string& driver, const ScratchDir& dir) {
    // The seed also serves as the list of values appended for the other drivers.
    MemoryArea::seed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    rt::OpenInfo info;
    info.name = dir.file("ten.dbf");
    info.alias = "TEN";
    info.driver = driver;
    info.area = 1;
    // Any driver other than MEMTEST gets a real file with the same field, filled by append and
    // fieldPut, then moved to the top. MEMTEST cannot create, so it is opened and copies the seed.
    if (driver != "MEMTEST") {
        ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"V", 'N', 5, 0}}, true));
        for (int v : MemoryArea::seed) {
            rt::dbAppend();
            rt::fieldPut(1, rt::Value(v));
        }
        rt::dbGoTop();
        return;
    }
    ASSERT_TRUE(rt::workAreas().use(info));
}

// Collects the visible values from the top to EOF; each dbSkip honours the filter and SET DELETED.
std::vector<int> forward() {
    std::vector<int> out;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) out.push_back(static_cast<int>(rt::fieldGet(1).toInt()));
    return out;
}

// The same walk from the bottom back to BOF, which must give the reverse order.
std::vector<int> backward() {
    std::vector<int> out;
    for (rt::dbGoBottom(); !rt::isBof(); rt::dbSkip(-1)) out.push_back(static_cast<int>(rt::fieldGet(1).toInt()));
    return out;
}

TEST(WorkAreaSkip, FilterAndHiddenDeletedRecordsOverEveryDriver) {
    registerMemory();
    struct Case {
        bool deletedHidden;
        bool evenFilter;
        std::vector<int> visible;
    };
    // Records 3, 4 and 10 are deleted. Hiding deleted records leaves 1, 2 and 5..9. The even
    // filter alone leaves 2, 4, 6, 8 and 10. Both together leave only 2, 6 and 8.
    const std::vector<Case> cases = {
        {false, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {true, false, {1, 2, 5, 6, 7, 8, 9}},
        {false, true, {2, 4, 6, 8, 10}},
        {true, true, {2, 6, 8}},
    };
    // Both drivers must agree on every case, which ties the inherited skip over MemoryArea to the
    // behaviour of a file driver.
    for (const std::string driver : {"DBFNTX", "MEMTEST"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(driver + " deleted=" + std::to_string(c.deletedHidden) +
                         " filter=" + std::to_string(c.evenFilter));
            // Each case opens its own table in a fresh scratch folder, so deletions and filters
            // never carry over between cases.
            AreasClosed closer;
            ScratchDir dir;
            rt::SettingsGuard settings;
            openTen(driver, dir);
            // Records are deleted before SET DELETED is changed, so the same flags stand under
            // either setting.
            for (int r : {3, 4, 10}) {  // deleted: 3, 4 and the last one
                rt::dbGoTo(r);
                rt::dbDelete();
            }
            rt::settings().deleted = c.deletedHidden;
            if (c.evenFilter)
                rt::dbSetFilter(rt::makeBlock([](auto) { return rt::Value(rt::fieldGet(1).toInt() % 2 == 0); }),
                                "V % 2 == 0");
            EXPECT_EQ(forward(), c.visible);
            std::vector<int> back(c.visible.rbegin(), c.visible.rend());
            EXPECT_EQ(backward(), back);
            // Skipping back from the first visible record stays on it with BOF.
            rt::dbGoTop();
            rt::dbSkip(-1);
            EXPECT_TRUE(rt::isBof());
            EXPECT_EQ(rt::fieldGet(1).toInt(), c.visible.front());
            // Skipping past the last visible record reaches EOF.
            rt::dbGoBottom();
            EXPECT_EQ(rt::fieldGet(1).toInt(), c.visible.back());
            rt::dbSkip(1);
            EXPECT_TRUE(rt::isEof());
            // dbFilter gives back the text passed with the block, or "" when no filter was set.
            EXPECT_EQ(rt::dbFilter(), c.evenFilter ? "V % 2 == 0" : "");
        }
    }
}

TEST(WorkAreaSkip, FilterThatHidesEverythingLeavesBothEnds) {
    registerMemory();
    for (const std::string driver : {"DBFNTX", "MEMTEST"}) {
        SCOPED_TRACE(driver);
        AreasClosed closer;
        ScratchDir dir;
        openTen(driver, dir);
        // A filter that refuses every record leaves dbGoTop with both BOF and EOF, and dbGoBottom
        // at EOF. Clearing the filter makes record 1 visible again.
        rt::dbSetFilter(rt::makeBlock([](auto) { return rt::Value(false); }), ".F.");
        rt::dbGoTop();
        EXPECT_TRUE(rt::isEof());
        EXPECT_TRUE(rt::isBof());
        rt::dbGoBottom();
        EXPECT_TRUE(rt::isEof());
        rt::dbClearFilter();
        rt::dbGoTop();
        EXPECT_EQ(rt::fieldGet(1).toInt(), 1);
    }
}

TEST(WorkAreas, AliasesSelectionAndRestore) {
    AreasClosed closer;
    ScratchDir dir;
    rt::OpenInfo info;
    info.name = dir.file("m610.dbf");
    info.area = 1;
    ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"NAME", 'C', 4, 0}}, true));
    // Without an alias, the area takes the file's base name in capitals.
    EXPECT_EQ(rt::aliasName(), "M610");  // the file's base name
    info.name = dir.file("items.dbf");
    info.alias = "Items";
    info.area = 2;
    ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"CODE", 'N', 3, 0}}, true));

    // Aliases match regardless of case, so "m610" and "ITEMS" select the areas opened as "M610"
    // and "Items".
    EXPECT_TRUE(rt::workAreas().select("m610"));
    EXPECT_EQ(rt::workAreas().current(), 1);
    EXPECT_TRUE(rt::workAreas().select("ITEMS"));
    EXPECT_EQ(rt::workAreas().current(), 2);
    // Selecting 0 picks the lowest unused area, here 3, which holds no work area.
    EXPECT_TRUE(rt::workAreas().select(0));
    EXPECT_EQ(rt::workAreas().current(), 3);  // the next free one
    EXPECT_EQ(rt::currentArea(), nullptr);
    EXPECT_TRUE(rt::isEof());  // inquiries on an unused area answer the empty values
    EXPECT_EQ(rt::recNo(), 0);

    // An unknown alias raises NoAlias and leaves the selection as it was.
    auto err = raised([] { rt::workAreas().select("nope"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::NoAlias);
    EXPECT_EQ(rt::workAreas().current(), 3);

    // An alias in use cannot be taken twice.
    rt::OpenInfo dup;
    // "items" clashes with the alias "Items" already in area 2, so use fails with a raise and area
    // 3 stays empty.
    dup.name = dir.file("items.dbf");
    dup.alias = "items";
    err = raised([&] { EXPECT_FALSE(rt::workAreas().use(dup)); });
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::workAreas().area(3), nullptr);

    // The current area comes back even when the code in between fails.
    rt::workAreas().select(1);
    // AreaSelect switches to ITEMS for its scope. The raise from the unknown alias unwinds through
    // it, and area 1 is current again afterwards.
    err = raised([] {
        rt::AreaSelect other("ITEMS");
        EXPECT_EQ(rt::workAreas().current(), 2);
        rt::dbSkip(1);
        rt::workAreas().select("missing");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::workAreas().current(), 1);

    // dbGoTop on the unused area 9 raises NoTable, although the inquiries on an unused area above
    // answered without raising.
    err = raised([] {
        rt::dbGoTop();
        rt::workAreas().select(9);
        rt::dbGoTop();
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::NoTable);

    // After closeAll no area is in use, and area 1 is current.
    rt::workAreas().closeAll();
    EXPECT_TRUE(rt::workAreas().usedAreas().empty());
    EXPECT_EQ(rt::workAreas().current(), 1);
}

TEST(WorkAreas, CloserClosesItsAreaOnceWhicheverWayTheScopeEnds) {
    AreasClosed closer;
    ScratchDir dir;
    rt::OpenInfo info;
    info.name = dir.file("one.dbf");
    info.area = 1;
    ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"N", 'N', 3, 0}}, true));

    // Left by a raise that unwinds through it.
    auto err = raised([] {
        // The guard watches area 1 and closes it when the raise unwinds out of the lambda.
        rt::AreaCloser guard(1);
        rt::workAreas().select("missing");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(rt::workAreas().area(1), nullptr);

    // Closed early, it leaves alone what is opened in the same area later.
    ASSERT_TRUE(rt::workAreas().use(info));
    {
        // After watch() and an early close(), the guard does nothing more at scope end, so the
        // table reopened in area 1 survives it.
        rt::AreaCloser guard;
        guard.watch(1);
        guard.close();
        EXPECT_EQ(rt::workAreas().area(1), nullptr);
        ASSERT_TRUE(rt::workAreas().use(info));
    }
    EXPECT_NE(rt::workAreas().area(1), nullptr);
}

TEST(WorkAreas, SeekFollowsSetSoftSeekUnlessTold) {
    registerMemory();
    struct Case {
        int key;
        bool softSetting;
        std::optional<bool> softArg;
        bool found;
        std::int64_t recno;  // 11 = end of file
    };
    // The effective soft flag is the argument when given, else SET SOFTSEEK. Key 0 lands on record
    // 1 only when that flag is on. A key that finds nothing greater ends on record 11, the phantom
    // after the ten.
    const std::vector<Case> cases = {
        {4, false, std::nullopt, true, 4},   {40, false, std::nullopt, false, 11},
        {40, true, std::nullopt, false, 11},                               // nothing greater: end of file either way
        {0, true, std::nullopt, false, 1},                                 // soft: stops on the next greater key
        {0, false, std::nullopt, false, 11}, {0, true, false, false, 11},  // the argument overrides the setting
        {0, false, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " soft=" + std::to_string(c.softSetting));
        AreasClosed closer;
        ScratchDir dir;
        rt::SettingsGuard guard;
        rt::settings().softSeek = c.softSetting;
        openTen("MEMTEST", dir);
        EXPECT_EQ(rt::dbSeek(rt::Value(c.key), c.softArg), c.found);
        EXPECT_EQ(rt::recNo(), c.recno);
        EXPECT_EQ(rt::isEof(), c.recno == 11);
    }
}

TEST(WorkAreas, DriversByNameAndTheBaseAnswers) {
    registerMemory();
    AreasClosed closer;
    // Driver names compare without case, so "memtest" is already taken and is refused.
    EXPECT_FALSE(rt::registerRdd("memtest", [] { return std::make_unique<MemoryRdd>(); }));  // taken
    EXPECT_NE(rt::findRdd("dbfcdx"), nullptr);
    EXPECT_EQ(rt::findRdd("NONE"), nullptr);

    ScratchDir dir;
    openTen("MEMTEST", dir);
    rt::WorkArea* wa = rt::currentArea();
    EXPECT_EQ(wa->sysName(), "MEMTEST");
    // These answers come from the inherited WorkArea: nil for an unknown info code, the alias for
    // dbi::Alias, and true for lock.
    EXPECT_TRUE(wa->info(9999).isNil());  // unknown info codes answer nil
    EXPECT_EQ(wa->info(rt::dbi::Alias).str(), "TEN");
    EXPECT_TRUE(wa->lock(rt::LockMethod::Exclusive, 1));
    // Each operation MemoryArea does not override raises an error saying "not supported", with the
    // driver named as its subsystem.
    for (auto op :
         std::vector<std::function<void()>>{[&] { rt::ordSetFocus(rt::Value(2)); }, [&] { wa->orderListAdd("bag"); },
                                            [&] { wa->zap(); }, [&] { wa->pack(); }, [&] { wa->orderCreate({}); }}) {
        auto err = raised(op);
        ASSERT_TRUE(err);
        EXPECT_NE(err->description.find("not supported"), std::string::npos);
        EXPECT_EQ(err->subSystem, "MEMTEST");
    }

    rt::OpenInfo bad;
    bad.name = "x";
    bad.driver = "NOSUCH";
    bad.area = 5;
    // An unknown driver name makes use return false and raises an error that names it.
    auto err = raised([&] { EXPECT_FALSE(rt::workAreas().use(bad)); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->description.find("NOSUCH"), std::string::npos);
    rt::workAreas().select(1);  // USE had selected the area it was asked for

    // Locate walks with the inherited skip and sets found.
    rt::ScopeWalk walk;
    // Locating from the top stops on the first value above 7, which is record 8; continuing goes
    // on to record 9.
    walk.forBlock = rt::makeBlock([](auto) { return rt::Value(rt::fieldGet(1).toInt() > 7); });
    wa->setLocate(walk);
    wa->locate(false);
    EXPECT_TRUE(rt::isFound());
    EXPECT_EQ(rt::recNo(), 8);
    wa->locate(true);
    EXPECT_EQ(rt::recNo(), 9);
    int sum = 0;
    // With an empty scope the block visits all ten records, not just those from the current record
    // 9, so the sum is 1+2+…+10 = 55.
    wa->evalBlock(rt::makeBlock([&](auto) {
                      sum += static_cast<int>(rt::fieldGet(1).toInt());
                      return rt::Value();
                  }),
                  {});
    EXPECT_EQ(sum, 55);
}

// Like forward, but reads field 1 as text.
std::vector<std::string> forwardNames() {
    std::vector<std::string> out;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) out.push_back(rt::fieldGet(1).str());
    return out;
}

TEST(WorkAreas, ExpressionsReadFieldsAndAreaState) {
    AreasClosed closer;
    ScratchDir dir;
    rt::OpenInfo info;
    info.name = dir.file("cli.dbf");
    info.area = 1;
    ASSERT_TRUE(
        rt::workAreas().create(info, {rt::FieldInfo{"NAME", 'C', 5, 0}, rt::FieldInfo{"QTY", 'N', 4, 0}}, true));
    rt::dbAppend();
    rt::fieldPut(1, rt::Value("Ann"));
    rt::fieldPut(2, rt::Value(7));
    rt::dbAppend();
    rt::fieldPut(1, rt::Value("Bob"));
    // Deletes Bob's record, number 2, right after it is appended.
    rt::dbDelete();
    info.name = dir.file("other.dbf");
    info.area = 2;
    ASSERT_TRUE(rt::workAreas().create(info, {rt::FieldInfo{"X", 'N', 2, 0}}, true));

    rt::workAreas().select(1);
    rt::dbGoTop();
    // Character fields read back padded to their width, so "Ann" in a width-5 field gives "Ann  ".
    EXPECT_EQ(rt::evalExpression("NAME").str(), "Ann  ");
    EXPECT_EQ(rt::evalExpression("QTY * 2").toInt(), 14);
    EXPECT_EQ(rt::evalExpression("RECNO()").toInt(), 1);
    EXPECT_FALSE(rt::evalExpression("DELETED()").logical());
    rt::workAreas().select(2);
    // The alias prefix reads area 1's field while area 2 is selected.
    EXPECT_EQ(rt::evalExpression("cli->NAME").str(), "Ann  ");
    EXPECT_EQ(rt::evalExpression("ALIAS()").str(), "OTHER");
    EXPECT_TRUE(rt::evalExpression("EOF()").logical());  // the other table is empty
    rt::workAreas().select(1);
    rt::dbSkip(1);
    EXPECT_TRUE(rt::evalExpression("DELETED()").logical());
    EXPECT_EQ(rt::evalExpression("LASTREC()").toInt(), 2);
    // A filter given as expression text, as the program sets them.
    auto compiled = rt::compileExpression("!DELETED() .and. QTY > 5");
    ASSERT_TRUE(compiled.ok());
    rt::dbSetFilter(compiled.block, "!DELETED() .and. QTY > 5");
    EXPECT_EQ(forwardNames(), std::vector<std::string>{"Ann  "});
}

}  // namespace
