// Seek on the current order of an SQL work area.
//
// An exact or partial seek asks for the first row (in order) of the whole
// key group: every part of the key equal, the last one as a prefix when it
// is partial.  A soft seek asks for the first row at or after the key (the
// OR-of-prefixes range) and reads a page from there.  Found is decided by
// comparing the row with the key parts, so a row the condition lets through
// for another reason is never taken for the key.
#include <algorithm>

#include "runtime/datefuncs.h"
#include "runtime/settings.h"
#include "sqldriver/sqldrv_seek_key.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// The run-time's exact comparison is off while a seek runs.
class ExactOff {
public:
    ExactOff() : saved_(rt::settings().exact) { rt::settings().exact = false; }
    ~ExactOff() { rt::settings().exact = saved_; }
    ExactOff(const ExactOff&) = delete;
    ExactOff& operator=(const ExactOff&) = delete;

private:
    bool saved_;
};

}  // namespace

bool ISNULL(std::string_view c) { return c == "0" || c == "NULL" || c == " "; }

rt::Value SR_WORKAREA::ConvType(std::string_view text, char type, bool* partial, int len, bool descending) {
    switch (type) {
        case 'C': {
            const bool shorter = static_cast<int>(text.size()) < len;
            if (partial) *partial = shorter;
            if (shorter && descending) return rt::Value(sqltext::rtrim(text) + "%");
            return rt::Value(std::string(text));
        }
        case 'N': return sqltext::val(text);
        case 'D': {
            std::string t(text);
            if (!t.empty() && t.size() < 8 && sqltext::trim(t).size() == t.size()) {
                nPartialDateSeek = static_cast<int>(t.size());
                if (partial) *partial = true;
                t += std::string("19600101").substr(t.size());
            }
            return rt::Value(sqltext::stod(t));
        }
        case 'T': {
            std::string t(text);
            if (!t.empty() && t.size() < 15 && sqltext::trim(t).size() == t.size()) {
                nPartialDateSeek = static_cast<int>(t.size());
                if (partial) *partial = true;
                t += std::string("19600101 000000").substr(t.size());
            }
            return rt::Value(rt::STOT(t));
        }
        case 'L': {
            const std::string t = sqltext::upper(sqltext::trim(text));
            return rt::Value(!t.empty() && std::string("SY.T.").find(t) != std::string::npos);
        }
        default: return rt::Value(std::string(text));
    }
}

void SR_WORKAREA::sqlSeek(const rt::Value& key, bool softSeek, bool findLast) {
    if (std::find(aSelectList.begin(), aSelectList.end(), 1) != aSelectList.end()) lCollectingBehavior = false;
    nPartialDateSeek = 0;
    sqlGoCold();
    aInfo.found = false;
    aInfo.lazyReads = 0;
    aPosition.clear();
    aQuoted.clear();
    aDat.clear();
    if (!lISAM && aCache.size() <= 1) return;
    if (aInfo.order <= 0 || aInfo.order > static_cast<int>(aIndex.size())) {
        RuntimeErr("20");
        return;
    }
    aInfo.skipped = 0;
    ExactOff exactOff;
    const SR_ORDER& order = aIndex[static_cast<std::size_t>(aInfo.order - 1)];
    const auto parts = splitOrderKey(*this, order, key);
    if (!parts) {
        RuntimeErr("26");
        return;
    }
    for (const SR_KEYPART& p : *parts) {
        aPosition.push_back(rt::Value(p.column));
        aDat.push_back(p.value);
        aQuoted.push_back(rt::Value(p.type == 'C' ? exactTextLiteral(*this, p.text) : Quoted(p.value)));
    }
    auto rowMatches = [&] {
        for (const SR_KEYPART& p : *parts)
            if (!keyPartMatches(*this, p, aLocalBuffer[static_cast<std::size_t>(p.column - 1)])) return false;
        return true;
    };

    if (!lISAM) {
        // The whole result is in the cache: the first row of the key in order.
        Stabilize();
        const std::size_t n = aCache.size();
        for (std::size_t k = 1; k < n; ++k) {
            const std::size_t i = findLast ? n - k : k;
            GetBuffer(false, static_cast<int>(i));
            if (rowMatches()) {
                aInfo.found = true;
                aInfo.bof = aInfo.eof = false;
                return;
            }
        }
        GetBuffer(true);
        return;
    }

    const std::string restr = SolveRestrictors();
    // Runs one ordered read under `cond`; true when a row came.
    auto read = [&](const std::string& cond, bool ascending, int rows, bool soft) {
        const std::string sql = "SELECT" + (rows > 1 ? Optmizer_ns(rows) : Optmizer_1s) + GetSelectList() + "FROM " +
                                cQualifiedTableName + " A  WHERE (" + cond + ")" +
                                (restr.empty() ? std::string() : " AND (" + restr + ")") +
                                OrderBy(std::nullopt, ascending) + (rows > 1 ? Optmizer_ne(rows) : Optmizer_1e) +
                                comment(std::string(soft ? "Soft" : "") + "Seek " + std::to_string(aInfo.order));
        cLastComm = sql;
        aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
        lNoData = true;
        if (!sqlrc::succeeded(oSql->Execute(sql))) return false;
        FirstFetch(rows > 1 ? 1 : 0);
        oSql->FreeStatement();
        return !lNoData;
    };
    const bool upward = !aInfo.descending;
    bool row = false;
    if (!softSeek || findLast) {
        row = read(keyGroupCondition(*this, *parts), !findLast, 1, false);
        aInfo.found = row && rowMatches();
    }
    if (softSeek && !aInfo.found) {
        row = read(keyRangeCondition(*this, *parts, upward), true, std::max(nCurrentFetch, 50), true);
        aInfo.found = row && rowMatches();
    }
    if (row && (aInfo.found || softSeek)) {
        aInfo.bof = aInfo.eof = false;
        return;
    }
    aInfo.found = false;
    blankRecord();
}

}  // namespace rvz
