/*
 * Keeps the driver's process-wide settings in one function-local DriverSwitches, reached through
 * driverSwitches() and restored to defaults by resetDriverSwitches(). Most SR_ functions share one
 * pattern: given a value they store it, and either way they return what was held before the call,
 * so calling with no argument just reads the setting. Some setters check or normalise input first:
 * name trimming, a cap, a three-character index name, collation names. Tablespace and global-owner
 * settings fall back to the active connection's values when nothing is stored. The sequence
 * setting is held on each connection rather than here.
 */
#include "sqldriver/switches.h"

#include <algorithm>

#include "sqldriver/session_setup.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/text_collation.h"

namespace rvz {

namespace {

// Constructed on first use, so the switches are ready even when reached during other static
// initialization.
DriverSwitches& theSwitches() {
    static DriverSwitches s;
    return s;
}

// E.g. slot 100 with value 50 sets the slot to 50 and returns 100; with no value it returns 100
// and changes nothing.
template <typename T>
T swap(T& slot, const std::optional<T>& value) {
    T previous = slot;
    if (value) slot = *value;
    return previous;
}

// Tablespace switches: the stored name, else the active connection's.
std::string tableSpace(std::string& slot, const std::optional<std::string>& value, std::string SR_CONNECTION::*member) {
    // A stored name wins. Only when no value is given and nothing is stored is the connection
    // field read through the pointer-to-member, and with no active connection the empty string is
    // returned. Setting a value returns the old stored name, which may be empty even if the
    // connection has one.
    std::string previous = slot;
    if (value) {
        slot = *value;
    } else if (previous.empty()) {
        if (SR_CONNECTION* c = SR_GETCNN()) return c->*member;
    }
    return previous;
}

}  // namespace

DriverSwitches& driverSwitches() { return theSwitches(); }
// Every field returns to its default. Per-connection values such as lUseSequences are not touched.
void resetDriverSwitches() { theSwitches() = DriverSwitches{}; }

bool SR_SETFASTOPEN(std::optional<bool> l) { return swap(theSwitches().fastOpen, l); }
bool SR_GETFASTOPEN() { return theSwitches().fastOpen; }
bool SR_SETEXCLUSIVEMANAGEMENT(std::optional<bool> l) {
    // Stored as the inverse of fastOpen: passing true clears fastOpen, and the result is the
    // inverse of the previous fastOpen.
    bool previous = !theSwitches().fastOpen;
    if (l) theSwitches().fastOpen = !*l;
    return previous;
}
std::string SR_RECNONAME(std::optional<std::string> name) {
    // Names are stored trimmed and upper-cased, so " recno " is stored as "RECNO".
    if (name) name = sqltext::upper(sqltext::trim(*name));
    return swap(theSwitches().recnoName, name);
}
std::string SR_DELETEDNAME(std::optional<std::string> name) {
    if (name) name = sqltext::upper(sqltext::trim(*name));
    return swap(theSwitches().deletedName, name);
}
int SR_MAXROWCACHE(std::optional<int> n) { return swap(theSwitches().maxRowCache, n); }
int SR_FETCHSIZE(std::optional<int> n) { return swap(theSwitches().fetchSize, n); }
bool SR_EVALFILTERS(std::optional<bool> l) { return swap(theSwitches().evalFilters, l); }
bool SR_ERRORONGOTOTOINVALIDRECORD(std::optional<bool> l) { return swap(theSwitches().errorOnGotoInvalidRecord, l); }
bool SR_USENULLSFIRST(std::optional<bool> l) { return swap(theSwitches().useNullsFirst, l); }
rt::Value SR_TBLMGMNT() { return theSwitches().tblMgmnt; }
rt::Value SR_SETTBLMGMNT(rt::Value x) {
    rt::Value previous = theSwitches().tblMgmnt;
    theSwitches().tblMgmnt = std::move(x);
    return previous;
}
bool SR_CHECKMGMNTIND(std::optional<bool> l) { return swap(theSwitches().checkMgmntInd, l); }
bool SR_SETSYNTHETICINDEX(std::optional<bool> l) { return swap(theSwitches().syntheticIndex, l); }
bool SR_GETSYNTHETICINDEX() { return theSwitches().syntheticIndex; }
int SR_SETSYNTHETICINDEXMINIMUN(std::optional<int> n) {
    // Capped at 10, so 25 is stored as 10; smaller values are stored as given.
    if (n) n = std::min(*n, 10);
    return swap(theSwitches().syntheticIndexMinimum, n);
}
int SR_GETSYNTHETICINDEXMINIMUN() {
    // The stored minimum applies only on a PostgreSQL or Oracle connection; any other system, or
    // no connection, gives 10.
    SR_CONNECTION* c = SR_GETCNN();
    if (c && (c->nSystemID == sysid::PostgreSQL || c->nSystemID == sysid::Oracle))
        return theSwitches().syntheticIndexMinimum;
    return 10;
}
std::string SR_SETSVINDEX(std::optional<std::string> name) {
    std::string previous = theSwitches().svIndex;
    if (name) {
        // Exactly three characters with no space or dot, so "A1B" is accepted and "A.B" refused. A
        // refusal reports a runtime error and leaves the setting unchanged.
        if (name->size() != 3 || name->find_first_of(" .") != std::string::npos) {
            SR_RUNTIMEERR("SR_SetSVIndex()", "Invalid parameter: " + *name);
            return previous;
        }
        theSwitches().svIndex = *name;
    }
    return previous;
}
std::string SR_GETSVINDEX() {
    // One-shot read: the name is cleared, so a second call returns an empty string until it is set
    // again.
    std::string name = theSwitches().svIndex;
    theSwitches().svIndex.clear();
    return name;
}
std::string SR_SETTBLSPACEDATA(std::optional<std::string> c) {
    return tableSpace(theSwitches().tblSpaceData, c, &SR_CONNECTION::cDsnTblData);
}
std::string SR_SETTBLSPACEINDX(std::optional<std::string> c) {
    return tableSpace(theSwitches().tblSpaceIndx, c, &SR_CONNECTION::cDsnTblIndx);
}
std::string SR_SETTBLSPACELOB(std::optional<std::string> c) {
    return tableSpace(theSwitches().tblSpaceLob, c, &SR_CONNECTION::cDsnTblLob);
}
std::string SR_SETCOLLATION(std::optional<std::string> c) {
    // The name is written into CREATE and ALTER statements as it stands:
    // anything but a plain collation name is refused (and logged).
    if (c) {
        *c = sqltext::trim(*c);
        // An empty name after trimming is accepted and clears the collation. Otherwise the name
        // must pass the check for PostgreSQL or MariaDB, and a refusal turns the call into a plain
        // read.
        if (!c->empty() && !isCollationName(*c, sysid::PostgreSQL) && !isCollationName(*c, sysid::MariaDB)) {
            SR_MSGLOGFILE({rt::Value("SR_SetCollation(): invalid collation name : " + *c)});
            c.reset();
        }
    }
    return swap(theSwitches().collation, c);
}
std::string SR_SETTOOLSOWNER(std::optional<std::string> c) { return swap(theSwitches().toolsOwner, c); }
std::string SR_GETTOOLSOWNER() { return theSwitches().toolsOwner; }

std::string SR_SETGLOBALOWNER(std::optional<std::string> c) {
    std::string previous = theSwitches().globalOwner;
    if (c) {
        theSwitches().globalOwner = *c;
        // The sessions already signed in work in the new owner's schema
        // from now on, as those that sign in after it do.
        if (*c != previous) followDriverSchema();
    } else if (previous.empty()) {
        // With nothing stored and no value given, the active connection's owner is reported.
        // Setting the same value again does not call followDriverSchema.
        if (SR_CONNECTION* conn = SR_GETCNN()) return conn->cOwner;
    }
    return previous;
}
// Passing no argument makes this a read that falls back to the connection's owner.
std::string SR_GETGLOBALOWNER() { return SR_SETGLOBALOWNER(); }
bool SR_SETLGOTOPONFIRSTINTERACT(std::optional<bool> l) { return swap(theSwitches().goTopOnFirstInteract, l); }
bool SR_SETUSEDTHISTAUTO(std::optional<bool> l) { return swap(theSwitches().useDtHistAuto, l); }
int SR_SETNLINECOUNTRESULT(std::optional<int> n) { return swap(theSwitches().lineCountResult, n); }
std::string SR_SETMYSQLMEMODATATYPE(std::optional<std::string> c) { return swap(theSwitches().mySqlMemoDataType, c); }
std::string SR_SETMYSQLNUMERICDATATYPE(std::optional<std::string> c) {
    return swap(theSwitches().mySqlNumericDataType, c);
}
bool SR_SETLUSEDBCATALOGS(std::optional<bool> l) { return swap(theSwitches().useDbCatalogs, l); }
bool SR_SETALLOWRELATIONSININDX(std::optional<bool> l) { return swap(theSwitches().allowRelationsInIndx, l); }
rt::Value SR_SETUSEXMLFIELD(rt::Value x) {
    rt::Value previous = theSwitches().useXmlField;
    // Nil means "leave unchanged" here, whereas SR_SETTBLMGMNT stores any value, nil included.
    if (!x.isNil()) theSwitches().useXmlField = std::move(x);
    return previous;
}
rt::Value SR_GETUSEXMLFIELD() { return theSwitches().useXmlField; }
bool SR_SETUSEJSON(std::optional<bool> l) { return swap(theSwitches().useJson, l); }
bool SR_GETUSEJSON() { return theSwitches().useJson; }
int SR_SETMININUMVARCHAR2SIZE(std::optional<int> n) { return swap(theSwitches().minNumVarchar2Size, n); }
bool SR_SETORACLESYNTHETICVIRTUAL(std::optional<bool> l) { return swap(theSwitches().oracleSyntheticVirtual, l); }
bool SR_GETORACLESYNTHETICVIRTUAL() { return theSwitches().oracleSyntheticVirtual; }

bool SR_USESEQUENCES(int connection) {
    const SR_CONNECTION* c = SR_GETCNN(connection);
    // Having no such connection counts as using sequences.
    return !c || c->lUseSequences;
}

bool SR_SETUSESEQUENCES(std::optional<bool> l, int connection) {
    SR_CONNECTION* c = SR_GETCNN(connection);
    // Without that connection nothing is stored, and true is returned.
    if (!c) return true;
    return swap(c->lUseSequences, l);
}

bool SR_SETMULTILANG(std::optional<bool> l) { return swap(theSwitches().multiLang, l); }
bool SR_SETSHUTDOWN(std::optional<bool> l) { return swap(theSwitches().shutdown, l); }
// Turns the shutdown switch on and discards its previous value.
void SQLDRV_SHUTDOWN() { SR_SETSHUTDOWN(true); }
bool SR_SETGOTOPONSCOPE(std::optional<bool> l) { return swap(theSwitches().goTopOnScope, l); }
bool SR_SETSERIALIZEDSTRING(std::optional<bool> l) { return swap(theSwitches().serializedString, l); }
bool SR_SETHIDERECNO(std::optional<bool> l) { return swap(theSwitches().hideRecno, l); }
bool SR_SETHIDEHISTORIC(std::optional<bool> l) { return swap(theSwitches().hideHistoric, l); }
bool SR_USEDELETEDS(std::optional<bool> l) { return swap(theSwitches().useDeleteds, l); }
bool SR_SETSERIALIZEARRAYASJSON(std::optional<bool> l) { return swap(theSwitches().serializeArrayAsJson, l); }
bool SR_SETSQL2008NEWTYPES(std::optional<bool> l) { return swap(theSwitches().sql2008NewTypes, l); }
bool SR_GETSQL2008NEWTYPES() { return theSwitches().sql2008NewTypes; }
bool SETPGSOLDBEHAVIOR(std::optional<bool> l) { return swap(theSwitches().pgsOldBehavior, l); }
bool SETFIREBIRDUSESHORTASNUM(std::optional<bool> l) { return swap(theSwitches().firebirdUseShortAsNum, l); }

}  // namespace rvz
