#pragma once
// Process-wide switches of the SQL table driver.
//
// Every switch lives in the one DriverSwitches record below, with its
// default where it is declared; the switch functions read and set it.  A
// switch function answers the previous value and stores the argument only
// when one is given (std::nullopt = no argument).  Application start-up sets
// them once; the driver runs on one thread, so nothing is synchronised.
#include <optional>
#include <string>

#include "runtime/value.h"

namespace rvz {

struct DriverSwitches {
    // Connection-registry unit.
    bool fastOpen = true;  // open/create without table-use lock rows
    std::string recnoName = "SR_RECNO";
    std::string deletedName = "SR_DELETED";
    int maxRowCache = 1000;
    int fetchSize = 10;  // rows per page when skipping
    bool evalFilters = false;
    bool errorOnGotoInvalidRecord = false;
    bool useNullsFirst = true;
    rt::Value tblMgmnt = false;
    bool checkMgmntInd = true;
    bool syntheticIndex = false;
    int syntheticIndexMinimum = 3;
    std::string svIndex;  // one-shot name of the next synthetic index
    std::string tblSpaceData, tblSpaceIndx, tblSpaceLob;
    std::string rddTemp = "DBFCDX";  // driver of Exec into a temporary file
    std::string collation;
    std::string toolsOwner;
    bool nwgCompat = false;  // SR_SETNWGCOMPAT

    // Work-area unit.
    std::string globalOwner;
    bool goTopOnFirstInteract = true;
    bool useDtHistAuto = false;
    int lineCountResult = 0;
    std::string mySqlMemoDataType = "MEDIUMBLOB";
    std::string mySqlNumericDataType = "REAL";
    bool useDbCatalogs = false;
    bool allowRelationsInIndx = false;
    rt::Value useXmlField = false;
    bool useJson = false;
    int minNumVarchar2Size = 31;
    bool oracleSyntheticVirtual = true;

    // Read directly by the value converters and work-area methods.
    bool multiLang = false;
    bool shutdown = false;
    bool goTopOnScope = true;
    bool serializedString = false;  // "!#SERIAL#!" texts come back as text
    bool hideRecno = true;
    bool hideHistoric = false;
    bool useDeleteds = true;
    bool serializeArrayAsJson = false;
    bool sql2008NewTypes = false;
    bool pgsOldBehavior = false;
    bool firebirdUseShortAsNum = false;

    // Network waits of every session, in seconds.  A server that accepts
    // the connection and never answers, or a peer that vanished, must not
    // hold the program forever.
    int connectTimeout = 15;     // connect, when the caller names no time-out (0: the client library's own)
    int keepAliveIdle = 60;      // TCP keep-alive: first probe after this silence,
    int keepAliveInterval = 15;  // then one probe every so often,
    int keepAliveCount = 4;      // this many unanswered probes end the session
    int tcpUserTimeout = 300;    // sent data unacknowledged this long: the peer is gone
    // Longest wait for the server's answer to one statement; 0 = no limit.
    // Unattended runs set one far above any statement of a long load, so
    // only a server that stopped answering trips it.
    int answerTimeout = 0;
    // Longest wait of the session that makes tables ahead (and undoes those
    // no file took) for a lock another session holds, in seconds: past it
    // that work is left to the connection, which waits as long as it takes.
    int aheadLockWait = 5;
};

DriverSwitches& driverSwitches();
// Puts every switch back to its default (tests).
void resetDriverSwitches();

bool SR_SETFASTOPEN(std::optional<bool> l = std::nullopt);
bool SR_GETFASTOPEN();
bool SR_SETEXCLUSIVEMANAGEMENT(std::optional<bool> l = std::nullopt);
std::string SR_RECNONAME(std::optional<std::string> name = std::nullopt);
std::string SR_DELETEDNAME(std::optional<std::string> name = std::nullopt);
int SR_MAXROWCACHE(std::optional<int> n = std::nullopt);
int SR_FETCHSIZE(std::optional<int> n = std::nullopt);
bool SR_EVALFILTERS(std::optional<bool> l = std::nullopt);
bool SR_ERRORONGOTOTOINVALIDRECORD(std::optional<bool> l = std::nullopt);
bool SR_USENULLSFIRST(std::optional<bool> l = std::nullopt);
rt::Value SR_TBLMGMNT();
rt::Value SR_SETTBLMGMNT(rt::Value x);
bool SR_CHECKMGMNTIND(std::optional<bool> l = std::nullopt);
bool SR_SETSYNTHETICINDEX(std::optional<bool> l = std::nullopt);
bool SR_GETSYNTHETICINDEX();
int SR_SETSYNTHETICINDEXMINIMUN(std::optional<int> n = std::nullopt);
int SR_GETSYNTHETICINDEXMINIMUN();
// Raises the library error for a name that is not 3 characters without
// blanks and dots.
std::string SR_SETSVINDEX(std::optional<std::string> name = std::nullopt);
std::string SR_GETSVINDEX();
std::string SR_SETTBLSPACEDATA(std::optional<std::string> c = std::nullopt);
std::string SR_SETTBLSPACEINDX(std::optional<std::string> c = std::nullopt);
std::string SR_SETTBLSPACELOB(std::optional<std::string> c = std::nullopt);
std::string SR_SETCOLLATION(std::optional<std::string> c = std::nullopt);
std::string SR_SETTOOLSOWNER(std::optional<std::string> c = std::nullopt);
std::string SR_GETTOOLSOWNER();

std::string SR_SETGLOBALOWNER(std::optional<std::string> c = std::nullopt);
std::string SR_GETGLOBALOWNER();
bool SR_SETLGOTOPONFIRSTINTERACT(std::optional<bool> l = std::nullopt);
bool SR_SETUSEDTHISTAUTO(std::optional<bool> l = std::nullopt);
int SR_SETNLINECOUNTRESULT(std::optional<int> n = std::nullopt);
std::string SR_SETMYSQLMEMODATATYPE(std::optional<std::string> c = std::nullopt);
std::string SR_SETMYSQLNUMERICDATATYPE(std::optional<std::string> c = std::nullopt);
bool SR_SETLUSEDBCATALOGS(std::optional<bool> l = std::nullopt);
bool SR_SETALLOWRELATIONSININDX(std::optional<bool> l = std::nullopt);
rt::Value SR_SETUSEXMLFIELD(rt::Value x = {});
rt::Value SR_GETUSEXMLFIELD();
bool SR_SETUSEJSON(std::optional<bool> l = std::nullopt);
bool SR_GETUSEJSON();
int SR_SETMININUMVARCHAR2SIZE(std::optional<int> n = std::nullopt);
bool SR_SETORACLESYNTHETICVIRTUAL(std::optional<bool> l = std::nullopt);
bool SR_GETORACLESYNTHETICVIRTUAL();
// Whether connection n (0 = the active one) takes record numbers from
// sequences (lUseSequences); true when there is no such connection.  The set
// form answers the value before the call and stores a given one.  Switched
// off, the driver numbers a new row itself (the highest number + 1) and, on
// PostgreSQL, moves the table's sequence past it, so the rows numbered once
// it is back on never meet those numbers.
bool SR_USESEQUENCES(int connection = 0);
bool SR_SETUSESEQUENCES(std::optional<bool> l = std::nullopt, int connection = 0);

bool SR_SETMULTILANG(std::optional<bool> l = std::nullopt);
bool SR_SETSHUTDOWN(std::optional<bool> l = std::nullopt);
// The process is ending: SR_SETSHUTDOWN becomes true.  Registering the
// driver (SQLDRV_REGISTER) arranges for it to run at the process's end.
void SQLDRV_SHUTDOWN();
bool SR_SETGOTOPONSCOPE(std::optional<bool> l = std::nullopt);
bool SR_SETSERIALIZEDSTRING(std::optional<bool> l = std::nullopt);
bool SR_SETHIDERECNO(std::optional<bool> l = std::nullopt);
bool SR_SETHIDEHISTORIC(std::optional<bool> l = std::nullopt);
bool SR_USEDELETEDS(std::optional<bool> l = std::nullopt);
bool SR_SETSERIALIZEARRAYASJSON(std::optional<bool> l = std::nullopt);
bool SR_SETSQL2008NEWTYPES(std::optional<bool> l = std::nullopt);
bool SR_GETSQL2008NEWTYPES();
bool SETPGSOLDBEHAVIOR(std::optional<bool> l = std::nullopt);
bool SETFIREBIRDUSESHORTASNUM(std::optional<bool> l = std::nullopt);

}  // namespace rvz
