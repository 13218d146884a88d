// Index keys and filters of the table catalogue, evaluated on sample rows
// through a field binder, the way the table run-time evaluates them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/field_binding.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/settings.h"

namespace {

// One record of one work area.
class SampleRow : public rt::FieldBinder {
public:
    // Keeps the alias and the field map. Fields can only be changed after construction, never
    // added, because putField refuses unknown names.
    SampleRow(std::string alias, std::map<std::string, rt::Value> fields)
        : alias_(std::move(alias)), fields_(std::move(fields)) {}

    // An empty alias stands for the current area and matches this row; any other alias must equal
    // alias_ exactly. An unknown alias or field name gives nullopt, so the evaluator can try a
    // named value instead.
    std::optional<rt::Value> getField(std::string_view alias, std::string_view name) override {
        if (!alias.empty() && alias != alias_) return std::nullopt;
        auto it = fields_.find(std::string(name));
        if (it == fields_.end()) return std::nullopt;
        return it->second;
    }
    // Overwrites only a field the row already has. It returns false for an unknown name or alias
    // rather than creating the field.
    bool putField(std::string_view alias, std::string_view name, const rt::Value& v) override {
        if (!alias.empty() && alias != alias_) return false;
        auto it = fields_.find(std::string(name));
        if (it == fields_.end()) return false;
        it->second = v;
        return true;
    }
    // The row is the only work area, numbered 1. areaOf returns 0 for any other alias, and only
    // area 1 can be selected.
    bool hasAlias(std::string_view alias) override { return alias == alias_; }
    int currentArea() override { return 1; }
    int areaOf(std::string_view alias) override { return alias == alias_ ? 1 : 0; }
    bool selectArea(int area) override { return area == 1; }
    bool deleted() override { return deleted_; }
    // Fixed so the filter test can compare RECNO() with 17.
    std::int64_t recNo() override { return 17; }

    // Public so a test can mark the record deleted part way through and check DELETED() again.
    bool deleted_ = false;

private:
    std::string alias_;
    std::map<std::string, rt::Value> fields_;
};

rt::Value date(int y, int m, int d) { return rt::Value(rt::dateFromYMD(y, m, d)); }
rt::Value num(double v, int width, int dec) { return rt::Value::number(v, width, dec); }

// The descending-key form of a text: every byte b becomes 256 - b.
std::string inverted(const std::string& s) {
    std::string out;
    // Example: '2' (50) becomes 206. The % 256 keeps a zero byte at 0 instead of 256, which would
    // not fit in a char.
    for (unsigned char c : s) out += static_cast<char>((256 - c) % 256);
    return out;
}

class IndexKeys : public ::testing::Test {
protected:
    // Installs the row as the run-time's field binder and keeps the binder it replaced, so
    // TearDown can restore it after the test.
    void use(std::string alias, std::map<std::string, rt::Value> fields) {
        row_ = std::make_shared<SampleRow>(std::move(alias), std::move(fields));
        previous_ = rt::setFieldBinder(row_);
    }
    void TearDown() override { rt::setFieldBinder(previous_); }

    // Evaluates as stored text: keys come from the catalogue and from the
    // driver's control tables.
    rt::Value key(const std::string& text) {
        rt::Value v;
        // protect returns the error raised inside the lambda instead of letting it escape. On
        // error, v stays a default Value and the EXPECT reports the text and description.
        auto err = rt::protect([&] { v = rt::evalExpression(text, rt::Trust::Stored); });
        EXPECT_FALSE(err) << text << ": " << (err ? err->description : "");
        return v;
    }

    std::shared_ptr<SampleRow> row_;
    std::shared_ptr<rt::FieldBinder> previous_;
};

struct KeyCase {
    const char* text;
    std::string expected;
};

TEST_F(IndexKeys, SalesTableKeysSpellTheirColumnsInOrder) {
    use("VD", {{"C037", "01"},
               {"C458", "000123"},
               {"C033", "001"},
               {"C801", "A"},
               {"C014", "0005"},
               {"C112", date(2024, 1, 31)},
               {"C113", "10:15"},
               {"C036", "000042"},
               {"C317", "X"},
               {"C074", "Y"},
               {"C800", "Z9"},
               {"C012", "7891234567890"},
               {"C768", "QQ"}});
    // Text fields concatenate unchanged, e.g. "01" + "000123" + "001" gives "01000123001". DTOS
    // writes a date as yyyymmdd. The lowercase c801 still finds C801, and VD-> and FIELD-> name
    // this row's fields explicitly.
    const KeyCase cases[] = {
        {"C037+C458+C033", "01000123001"},
        {"c801+C014+DESCEND(DTOS(C112))+C113", "A0005" + inverted("20240131") + "10:15"},
        {"C014+DTOS(C112)+C113", "00052024013110:15"},
        {"c801+C036+DTOS(C112)+C113", "A0000422024013110:15"},
        {"c801+C037+DTOS(C112)+C113", "A012024013110:15"},
        {"c801+DTOS(C112)+C113", "A2024013110:15"},
        {"C037+C317+C074", "01XY"},
        {"c801+C800+dtos(C112)", "AZ920240131"},
        {"c801+C012+dtos(C112)", "A789123456789020240131"},
        {"c801+C768+dtos(C112)", "AQQ20240131"},
        {"VD->C037+FIELD->C033", "01001"},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.text).str(), c.expected) << c.text;
}

TEST_F(IndexKeys, NumericPartsPadWithBlanksOrZerosAtTheFieldsWidth) {
    use("A8", {{"C130", "AB"},
               {"C230", "C"},
               {"C231", num(15.5, 12, 2)},
               {"C037", "01"},
               {"C501", "X"},
               {"C502", "Y"},
               {"C012", "Z"},
               {"C542", num(3.25, 14, 4)},
               {"C543", num(-2, 14, 4)},
               {"C544", num(0, 14, 4)}});
    // str pads on the left with blanks to the width: 15.50 takes 5 of 12 characters, so 7 blanks
    // come first. strzero pads with zeros instead, and a negative value puts its sign first: -2 at
    // 14,4 gives "-00000002.0000".
    const KeyCase cases[] = {
        {"c130+c230+str(c231,12,2)", "ABC       15.50"},
        {"c130+c230+strzero(c231,12,2)", "ABC000000015.50"},
        {"c037+c501+c502+c012+strzero(c542,14,4)+strzero(c543,14,4)+strzero(c544,14,4)",
         "01XYZ000000003.2500-00000002.0000000000000.0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.text).str(), c.expected) << c.text;
}

TEST_F(IndexKeys, DateKeysIncludingEmptyDatesAndDescendingJoins) {
    use("BK", {{"C001", "ADM"},
               {"C834", date(2023, 12, 5)},
               {"C835", "23:59"},
               {"C037", "01"},
               {"C491", "R1"},
               {"C492", "X"},
               {"C493", rt::Value(rt::Date{})},
               {"C883", "A"}});
    const KeyCase cases[] = {
        {"c001+dtos(c834)", "ADM20231205"},
        {"dtos(c834)", "20231205"},
        {"descend(dtos(c834)+c835)", inverted("2023120523:59")},
        {"c037+c491+c492", "01R1X"},
        {"dtos(c493)", "        "},  // the empty date keeps the key's width
        {"C883", "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.text).str(), c.expected) << c.text;
}

TEST_F(IndexKeys, KeyCallingAToolkitRoutineOnADateField) {
    // Month and day of a date in the day/month/year format: characters 4-5
    // then 1-2 of DTOC.  A stand-in with the same contract, registered safe.
    rt::SettingsGuard keep;
    // With this format, DTOC of 1990-07-04 is "04/07/1990". Characters 3-4 give "07" and
    // characters 0-1 give "04", so the key is "0704".
    rt::settings().dateFormat = "dd/mm/yyyy";
    rt::registerRoutine(
        "M2921DD",
        [](std::span<rt::Value> a) {
            const std::string t = rt::DTOC(a[0].date());
            return rt::Value(t.substr(3, 2) + t.substr(0, 2));
        },
        true);
    use("CL", {{"C036", "000042"}, {"C374", date(1990, 7, 4)}});
    // The routine was registered as M2921DD, so the mixed-case call shows routine names are
    // matched without regard to case.
    EXPECT_EQ(key("m2921DD(C374)").str(), "0704");
    EXPECT_EQ(key("C036").str(), "000042");
}

TEST_F(IndexKeys, FiltersMixLogicalOperatorsWithContainment) {
    use("AO7", {{"C883", "I"}, {"C884", "rotina_paralela_013()"}, {"C001", "ATU"}, {"C262", date(2024, 3, 1)}});
    struct FilterCase {
        const char* text;
        bool expected;
    };
    const FilterCase cases[] = {
        {"C883 $ 'AI' .AND. C001 = 'ATU'", true},
        {"C883 = 'F' .OR. C883 = 'I' .AND. C001 = 'NBD'", false},  // .AND. binds first
        {"(C883 = 'F' .OR. C883 = 'I') .AND. C001 = 'ATU'", true},
        {".NOT. C883 $ 'FS' .AND. 'PARALELA' $ UPPER(C884)", true},
        {"!DELETED() .AND. C262 >= 0d20240101", true},
        {"C262 < CTOD('') .OR. LEFT(C884, 4) == 'roti'", true},
        {"'013' $ C884 .AND. C001 # 'ATU'", false},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.text).logical(), c.expected) << c.text;
    // Set only after the table of cases, which all assume an undeleted record.
    row_->deleted_ = true;
    EXPECT_FALSE(key("!DELETED() .AND. C883 = 'I'").logical());
    // AO7->(...) evaluates DELETED() in that alias's area, which is this row, now deleted.
    EXPECT_TRUE(key("AO7->(DELETED()) .AND. RECNO() = 17").logical());
}

TEST_F(IndexKeys, FieldsComeBeforeNamedValuesOfTheSameName) {
    use("US", {{"NOME", "do campo"}});
    rt::declareGlobal("NOME", rt::Value("da variavel"));
    rt::declareGlobal("V_SO_VARIAVEL", rt::Value(7));
    // A bare name resolves to the field first. M-> and MEMVAR-> skip the fields and reach the
    // global of the same name.
    EXPECT_EQ(key("NOME").str(), "do campo");
    EXPECT_EQ(key("FIELD->NOME").str(), "do campo");
    EXPECT_EQ(key("M->NOME").str(), "da variavel");
    EXPECT_EQ(key("MEMVAR->NOME").str(), "da variavel");
    EXPECT_EQ(key("V_SO_VARIAVEL * 2").toInt(), 14);

    // No binder knows the alias XX, so the evaluator raises NoAlias instead of falling back to a
    // variable.
    auto err = rt::protect([] { rt::evalExpression("XX->NOME"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::NoAlias);
    // FIELD-> looks only at fields, so a name that exists just as a global gives NoVar.
    err = rt::protect([] { rt::evalExpression("FIELD->V_SO_VARIAVEL"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->genCode, rt::gencode::NoVar);
}

TEST_F(IndexKeys, ProgramBlocksAssignFieldsAndNamedValues) {
    use("US", {{"C001", "ADM"}});
    rt::declareGlobal("V_CONTA", rt::Value(1));
    // The block's value is its last expression: V_CONTA after the increment, 1 + 1 = 2. The
    // assignment to C001 goes through putField.
    rt::Value v = rt::evalExpression("EVAL({|| C001 := 'SUP', V_CONTA := V_CONTA + 1, V_CONTA})");
    EXPECT_EQ(v.toInt(), 2);
    EXPECT_EQ(rt::getName("V_CONTA").toInt(), 2);
    // Reading C001 back through getField shows that the block's assignment was stored in the row.
    EXPECT_EQ(key("C001").str(), "SUP");
}

}  // namespace
