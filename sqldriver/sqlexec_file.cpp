// Exec into a file: the rows of a query copied into a temporary table of the
// table run-time (SR_SETRDDTEMP's driver, "DBFCDX" by default), which is
// left open, selected and on its first record for the caller to read.
//
// The table is made from the result's columns through SR_ADJUSTNUM, fitted
// to what a DBF file can hold: field names of at most ten letters, digits
// or "_" (unique), numbers no wider than 20 with room for their decimals,
// time stamps as text (a DBF file has no such field), columns of a type the
// file cannot hold as memos.  When a work area already has the alias the
// rows go into that table instead.  Values go by position; with "no record
// number" the result's record-number column is left out of both.
#include <algorithm>
#include <cctype>
#include <set>

#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

constexpr int kMaxName = 10;
constexpr int kMaxNumber = 20;
constexpr int kMaxDecimals = 15;
constexpr int kMaxCharacter = 65535;
constexpr int kTimestampText = 23;  // "dd/mm/yyyy hh:mm:ss.fff"

std::string fieldName(const std::string& column, std::size_t position, std::set<std::string>& taken) {
    std::string name;
    for (char c : column) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_') name += static_cast<char>(std::toupper(u));
    }
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "F" + name;
    name.resize(std::min<std::size_t>(name.size(), kMaxName));
    // Two columns that shorten to the same name: the later one ends in its
    // position.
    if (taken.count(name)) {
        const std::string tail = std::to_string(position);
        name = name.substr(0, kMaxName - tail.size()) + tail;
    }
    taken.insert(name);
    return name;
}

rt::FieldInfo fileField(const FieldInfo& column, std::size_t position, std::set<std::string>& taken) {
    rt::FieldInfo f{fieldName(column.name, position, taken), column.type, column.len, column.dec};
    switch (column.type) {
        case 'C':
            f.dec = 0;
            if (f.len < 1) f.len = 1;
            if (f.len > kMaxCharacter) f = {f.name, 'M', 10, 0};
            break;
        case 'N':
            f.dec = std::clamp(f.dec, 0, kMaxDecimals);
            f.len = std::clamp(f.len, 1, kMaxNumber);
            if (f.dec > 0 && f.dec > f.len - 2) f.len = std::min(kMaxNumber, f.dec + 2);
            break;
        case 'D':
            f.len = 8;
            f.dec = 0;
            break;
        case 'L':
            f.len = 1;
            f.dec = 0;
            break;
        case 'M':
            f.len = 10;
            f.dec = 0;
            break;
        case 'T': f = {f.name, 'C', kTimestampText, 0}; break;
        default: f = {f.name, 'M', 10, 0}; break;
    }
    return f;
}

// The value as the field's type holds it; nil leaves the field blank.
rt::Value forField(const rt::Value& v, char type) {
    if (v.isNil()) return v;
    switch (type) {
        case 'C':
            if (v.type() == rt::Type::Character) return v;
            if (v.type() == rt::Type::Memo) return rt::Value(v.str());
            return rt::Value(v.type() == rt::Type::Timestamp ? SR_VAL2CHARQ(v) : SR_VAL2CHAR(v));
        case 'M':
            if (v.type() == rt::Type::Character || v.type() == rt::Type::Memo) return rt::Value::memo(v.str());
            return rt::Value::memo(v.type() == rt::Type::Timestamp ? SR_VAL2CHARQ(v) : SR_VAL2CHAR(v));
        case 'N':
        case 'F':
            if (v.type() == rt::Type::Numeric) return v;
            if (v.type() == rt::Type::Logical) return rt::Value(v.logical() ? 1 : 0);
            if (v.type() == rt::Type::Character || v.type() == rt::Type::Memo) return sqltext::val(v.str());
            return {};
        case 'D':
            if (v.type() == rt::Type::Date) return v;
            if (v.type() == rt::Type::Timestamp) return rt::Value(rt::Date{v.timestamp().julian});
            return {};
        case 'L':
            if (v.type() == rt::Type::Logical) return v;
            if (v.type() == rt::Type::Numeric) return rt::Value(v.num() != 0);
            return {};
        default: return v;
    }
}

}  // namespace

bool SR_CONNECTION::fetchIntoFile(const ExecOptions& o) {
    const std::string recnoName = sqltext::upper(o.recnoName.empty() ? SR_RECNONAME() : o.recnoName);
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < aFields.size(); ++i)
        if (!(o.noRecno && sqltext::upper(aFields[i].name) == recnoName)) columns.push_back(i);

    rt::WorkAreas& areas = rt::workAreas();
    int area = areas.areaOfAlias(o.alias);
    if (area == 0) {
        FieldList chosen;
        for (std::size_t i : columns) chosen.push_back(aFields[i]);
        std::set<std::string> taken;
        std::vector<rt::FieldInfo> fields;
        for (const FieldInfo& f : SR_ADJUSTNUM(chosen)) fields.push_back(fileField(f, fields.size() + 1, taken));
        rt::OpenInfo info;
        info.name = o.file;
        info.alias = o.alias;
        info.driver = SR_SETRDDTEMP();
        info.area = areas.freeArea();
        if (info.area == 0 || fields.empty() || !areas.create(info, fields, true)) {
            SR_MSGLOGFILE({rt::Value("Exec could not create the file " + o.file + " for: " + statementExcerpt(cLastComm))});
            return false;
        }
        area = info.area;
    }
    areas.select(area);
    rt::WorkArea* wa = areas.area(area);
    const std::vector<rt::FieldInfo>& target = wa->fields();
    const std::size_t width = std::min(columns.size(), target.size());
    std::int64_t copied = 0;
    while (copied < o.maxRows && FetchRaw(o.translate, &aFields) == sqlrc::Success) {
        if (!rt::dbAppend(false)) return false;
        for (std::size_t k = 0; k < width; ++k) {
            const rt::Value v =
                forField(FieldGet(static_cast<int>(columns[k] + 1), aFields, o.translate), target[k].type);
            if (!v.isNil()) rt::fieldPut(static_cast<int>(k + 1), v);
        }
        ++copied;
    }
    rt::dbCommit();
    rt::dbGoTop();
    return true;
}

}  // namespace rvz
