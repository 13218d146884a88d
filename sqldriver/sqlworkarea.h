#pragma once
// SR_WORKAREA: the object behind every work area opened with the driver
// "SQLDRV", and SQLDRV_AREA, the run-time work area that hands the table
// run-time's operations to it.
//
// The run-time calls SQLDRV_AREA (an rt::WorkArea); each operation either
// answers from the object's state directly or calls one method of the
// object, which builds SQL, runs it on its connection `oSql` and updates
// its state.  One object per open work area; it lives as long as the area.
//
// Row cache ring: `aCache` has kCacheSize slots numbered 1..kCacheSize
// (slot 0 is never used).  `aInfo.slot` is the current slot,
// `aInfo.windowBegin` / `aInfo.windowEnd` the first and last slot of the
// fetched window; a window with begin > end has wrapped.  Skips inside the
// window cost no SQL; leaving it reads a page (ReadPage).  A query-only area
// (a SELECT given as the table name) keeps its whole result in `aCache`
// instead, slots 1..n.
//
// Who defines what (each group in its own sqldrv_*.cpp file):
//   open, columns, record count ............ sqldrv_open.cpp
//   navigation, pages, ring, lazy columns .. sqldrv_navigate.cpp, sqldrv_page.cpp
//   literals (Quoted/QuotedNull) ........... sqldrv_quoted.cpp
//   object basics, errors, registry ........ sqldrv_object.cpp
//   run-time work area and driver .......... sqldrv_methods.cpp
//   exists / drop .......................... sqldrv_table.cpp
//   writing, delete, recall ................ sqldrv_write.cpp
//   flush, going cold, close ............... sqldrv_close.cpp
//   record and table locks ................. sqldrv_lock.cpp
//   seek ................................... sqldrv_seek.cpp, sqldrv_seek_key.cpp
//   scopes, key count, history ............. sqldrv_scope.cpp
//   filters ................................ sqldrv_filter.cpp, sqldrv_filter_sql.cpp
//   table creation ......................... sqldrv_create.cpp
//   orders, registered tags ................ sqldrv_order.cpp
//   index creation and keys ................ sqldrv_index.cpp, sqldrv_index_key.cpp
//   column alteration, structure change .... sqldrv_alter_*.cpp
//   constraints, not-null rules ............ sqldrv_constraint*.cpp
//   zap and pack ........................... sqldrv_zap.cpp
// Beside the object, with headers of their own: batch appends through the
// server's bulk interface (sqldrv_bulk.h) and plain indexes taken off for a
// load and built again once it is in (sqldrv_index_defer.h).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "runtime/rdd.h"
#include "runtime/value.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/tables_ahead.h"
#include "sqldriver/utils.h"

namespace rvz {

constexpr int kCacheSize = 600;              // slots of the row cache ring
constexpr int kMaxPageSize = 500;            // a page read never asks for more
constexpr int kLazyRecordsBeforeReread = 5;  // lazy column reads before the whole row is re-read
constexpr const char* kDriverName = "SQLDRV";
constexpr const char* kHistColumn = "DT__HIST";

// Navigation and status of the area (the 24 info slots; slot numbers in the
// comments are those the driver's texts and error reports use).
struct SR_AREAINFO {
    bool bof = true;              // 1
    bool eof = true;              // 2
    bool found = false;           // 3
    std::int64_t recno = 0;       // 4  current record number (0 = none)
    int columnCount = 0;          // 5
    std::int64_t lastRec = 0;     // 6  last record number (LASTREC)
    bool hot = false;             // 7  buffer changed and not written
    bool deleted = false;         // 8  current record is deleted
    int recnoPos = 0;             // 9  record-number column position
    int deletedPos = 0;           // 10 deleted-flag column position
    bool shared = false;          // 11 opened shared
    bool appending = false;       // 12 the buffer is a new record to insert
    std::int64_t firstRecno = 0;  // 13 first record in order, when known
    std::int64_t lastRecno = 0;   // 14 last record in order, when known
    bool slot15 = true;           // 15 (not read by any move)
    int order = 0;                // 16 current order, 0 = natural order
    bool descending = false;      // 17 current order is descending
    std::int64_t skipped = 0;     // 18 rows skipped since the last positioning, signed
    bool slot19 = false;          // 19 (not read by any move)
    int slot = 0;                 // 20 current cache slot
    int windowBegin = 0;          // 21 first slot of the fetched window
    int windowEnd = 0;            // 22 last slot of the fetched window
    std::int64_t lazyRecno = 0;   // 23 record of the last lazy value read
    int lazyReads = 0;            // 24 lazy reads counted (distinct records)
};

// One column of the table (an aFields entry).
struct SR_COLUMN {
    std::string name;        // 1 upper-case
    char type = 'C';         // 2 C N D L M T (V)
    int len = 0;             // 3
    int dec = 0;             // 4
    bool nullable = true;    // 5
    int special = 0;         // 6 -101 date in a numeric column, -102 number in a
                             //   text column, -30 XML column
    bool multiLang = false;  // 7 type overridden by the language table
    int selectPos = 0;       // 8 place in the current select list, 0 = not selected
    int iniField = 0;        // 9 1-based index into aIniFields, 0 = not a run-time field
    FieldInfo db;            // the connection's description (reads values)
};

// A column as the table run-time sees it (aIniFields entry).
struct SR_INIFIELD {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
    int column = 0;  // 1-based position in aFields / the buffers
};

struct SR_KEYCOLUMN {
    std::string name;
    int column = 0;  // 1-based position in aFields
};

// One open order (aIndex entry; slot numbers of its 21 slots).
struct SR_ORDER {
    std::string orderByAsc;                    // 1  " ORDER BY A.x, A.SR_RECNO "
    std::string orderByDesc;                   // 2
    std::vector<SR_KEYCOLUMN> keyColumns;      // 3
    std::string keyExpr;                       // 4
    std::string forSql;                        // 5
    std::string slot6;                         // 6
    std::string tag;                           // 9
    std::string indexName;                     // 10
    rt::Value scopeTop;                        // 11 top scope value (nil = none)
    rt::Value scopeBottom;                     // 12 bottom scope value (nil = none)
    std::string restriction;                   // 13 restriction of the order (SQL)
    std::optional<std::string> whereForward;   // 14 cached condition for reading forwards
    std::optional<std::string> whereBackward;  // 15 ... backwards
    int syntheticColumn = 0;                   // 16 position of its INDKEY_ column, 0 = regular
    bool descending = false;                   // 17
    std::string funcIndexName;                 // 18
    std::string funcIndexExpr;                 // 19
    rt::Value keyEval;                         // 20 column position (N) or a block
    std::string idxName;                       // 21
};

// One registered index row (aIndexMgmnt entry, 14 slots).
struct SR_REGINDEX {
    std::string table;          // 1
    std::string signature;      // 2 (character 19 "D" = descending)
    std::string idxName;        // 3
    std::string idxKey;         // 4
    std::string idxFor;         // 5
    std::string idxCol;         // 6 non-empty = synthetic index
    std::string tag;            // 7
    int tagNum = 0;             // 8
    rt::BlockRef keyBlock;      // 9
    rt::BlockRef forBlock;      // 10
    std::string funcIndexName;  // 11
    rt::Value slot12;           // 12
    int indKeyPos = 0;          // 13
    int indForPos = 0;          // 14
    std::string physName;       // PHIS_NAME_: the SQL index itself
};

// What the table-information callback tells about a table (16 slots).
struct SR_TABLEDESC {
    std::string name;                    // 1 SQL table name
    std::vector<std::string> filters;    // 2 "<ALIAS>." restrictors
    std::string keyColumn;               // 3
    int relationType = 2;                // 4
    std::string owner;                   // 5
    std::optional<bool> allInCache;      // 6 unset = the connection's lAllInCache
    std::string customSql;               // 7
    bool canInsert = true;               // 8
    bool canUpdate = true;               // 9
    bool canDelete = true;               // 10
    bool historic = false;               // 11
    std::string recnoName;               // 12 "" = SR_RECNONAME()
    std::string deletedName;             // 13 "" = SR_DELETEDNAME()
    int connection = 0;                  // 14 0 = keep the area's connection
    rt::Value slot15;                    // 15
    bool useTransactConnection = false;  // 16
};

// A value as the table's database takes it, before it becomes SQL text:
// NULL, a bare token (a number, true / false), a text that is escaped and
// quoted, a text quoted as it stands (a date, a blank), or a complete
// literal of another kind (SR_SQLQUOTEDSTRING).  A statement writes it as
// a literal (SR_WORKAREA::LiteralOf); the bulk load as a field of its own.
struct SqlValueText {
    enum class Kind { Null, Bare, Escaped, Plain, Literal };
    Kind kind = Kind::Null;
    std::string text;
};

// The table's description and columns as the connection's cache keeps them
// (so a second open of the same table reads no columns).
struct SR_TABLECACHE;

class SQLDRV_AREA;

class SR_WORKAREA : public RegisteredWorkArea {
public:
    SR_WORKAREA();
    ~SR_WORKAREA() override;
    SR_WORKAREA(const SR_WORKAREA&) = delete;
    SR_WORKAREA& operator=(const SR_WORKAREA&) = delete;

    // RegisteredWorkArea
    std::string fileName() const override { return cFileName; }
    int areaNumber() const override { return nThisArea; }
    SR_CONNECTION* connection() const override { return oSql; }

    // ---- class data ------------------------------------------------------
    static int nCnt;           // counter of synthetic aliases
    static std::string cWSID;  // station id (first open)
    static std::vector<std::string> aExclusive;

    // ---- instance data (declaration order of the driver) --------------------
    SR_AREAINFO aInfo;
    std::vector<std::int64_t> aLocked;     // records locked by this area
    std::vector<SR_ORDER> aIndex;          // open orders (order n = aIndex[n-1])
    std::vector<SR_REGINDEX> aIndexMgmnt;  // registered index rows of the table
    rt::Array aConstrMgmnt;                // constraint rows
    // Row cache: table mode kCacheSize + 1 entries (slot 0 unused); an
    // empty row is an unusable slot.  Query-only: entry 0 unused, 1..n rows.
    std::vector<rt::Array> aCache;
    rt::Array aLocalBuffer;        // current record, one value per column
    rt::Array aOldBuffer;          // as last read from the database
    rt::Array aEmptyBuffer;        // blank record
    std::vector<int> aSelectList;  // per column 0/1: must be selected
    int nThisArea = 0;
    int nFetchSize = 10;
    std::string cOwner;  // schema prefix, ends with "." when set
    std::string cColPK;
    std::string cFor;
    std::string cScope;
    std::string cOriginalFN;
    std::string cRights;
    std::string cRecnoName;
    std::string cDeletedName;
    std::string cQualifiedTableName;
    bool lTableIsSelect = false;
    // Row-limit texts: after SELECT / at the end, for one row and for n rows.
    std::string Optmizer_1s;
    std::string Optmizer_1e;
    std::string Optmizer_ns(int n) const;
    std::string Optmizer_ne(int n) const;
    bool lLimitRows = false;  // the dialect takes " LIMIT n"
    int nCurrentFetch = 10;
    int nSkipCount = 0;
    std::int64_t nLastRecordAded = -1;
    std::int64_t nLastRefresh = 0;
    int hnRecno = 0;
    int hnDeleted = 0;
    std::string cLastMove;
    std::string cLastComm;
    bool lStable = true;
    bool lOrderValid = false;
    bool lTableLocked = false;
    bool lHistoric = false;
    bool lHistEnable = true;
    bool lNoData = false;
    bool lEmptyTable = false;
    bool lVers = true;
    bool lDisableFlts = false;
    bool lSharedLock = false;
    bool lOpened = true;
    bool lNoColumns = false;  // the server described the table with no column at all
    // Why the describing statement of IniFields failed, in the server's
    // words, when the cause was not that the table does not exist (no
    // right to read it, the session lost ...); "" otherwise.
    std::string cOpenFailure;
    bool lCreating = false;
    bool lQuickAppend = false;
    bool lUseSequences = true;
    // The record number the next append takes (SetAppendRecno); 0 = none.
    std::int64_t nAppendRecno = 0;
    bool lCollectingBehavior = true;
    bool lAllColumnsSelected = false;
    int nTCCompat = 0;
    int nSequencePerTable = 0;
    rt::BlockRef bScope;  // true for every row by default
    rt::BlockRef bFilter;
    SR_CONNECTION* oSql = nullptr;  // owned by the connection registry
    std::string cFileName;          // SQL table name (at most 30) or the SELECT
    std::vector<SR_COLUMN> aFields;
    std::vector<SR_INIFIELD> aIniFields;
    std::vector<std::string> aNames;
    std::vector<std::string> aNamesLower;
    int nPosColPK = 0;
    std::string cAlias;
    std::vector<std::string> aFilters;
    int nFields = 0;
    rt::Date CurrDate;
    std::string cFltUsr;
    std::string cFilter;
    int nLogMode = 0;
    bool lCanSel = true;
    bool lCanUpd = false;
    bool lCanIns = false;
    bool lCanDel = false;
    int nRelacType = 0;
    bool lISAM = true;  // table (true) or query-only area
    std::string cCustomSQL;
    std::int64_t nLastRec = 0;
    bool lGoTopOnFirstInteract = true;
    rt::Array aLastOrdCond;
    bool lFetchAll = false;
    std::vector<std::int64_t> aFetch;
    std::string cDel;
    std::string cUpd;
    std::string cIns;
    int nPosDtHist = 0;
    rt::Date dNextDt;
    rt::Array aPosition, aQuoted, aDat;
    int nPartialDateSeek = 0;
    std::vector<std::int64_t> aRecnoFilter;

    // Beyond the driver's list: where the description came from, and
    // whether the next-record callback of compatibility tables is in use.
    SR_TABLEDESC aTableDesc;
    bool lTcNextRecord = false;
    // The run-time work area this object serves (null for objects made only
    // for exists / drop / create without an area).
    SQLDRV_AREA* area = nullptr;
    // Indexes registered while their connection held index builds, not built
    // yet: the physical name and the column list, quoted as CREATE INDEX
    // writes them.  DeferredIndexes takes them; closing the area builds what
    // is left.
    std::vector<std::pair<std::string, std::string>> aHeldIndexes;
    // Where this area last set its table's record-number sequence
    // (PostgreSQL; the table made ahead set it with its making): setting it
    // there again changes nothing and is not sent.
    std::optional<std::int64_t> oSequenceAt;
    // The sequence its record numbers come from (PostgreSQL), once known:
    // its name as a statement names it, "" for none (recnoSequenceName).
    std::optional<std::string> oRecnoSequence;

    // ---- small inline methods -------------------------------------------------
    void ResetStatistics();
    int FCount() const { return nFields; }
    bool SetQuickAppend(bool l) {
        bool old = lQuickAppend;
        lQuickAppend = l;
        return old;
    }
    rt::Date SetCurrDate(std::optional<rt::Date> d = std::nullopt);

    // ---- open, columns, record count (sqldrv_open.cpp) ------------------------
    // Opens a table or a SELECT; lOpened tells whether it worked.
    SR_WORKAREA& sqlOpenArea(std::string_view fileName, int area, bool shared, bool readOnly, std::string_view alias,
                             int connection);
    // Reads the columns (reselect = run the describing statement); false
    // when the table has none / does not exist.
    // With `described` the columns are taken as given (a table described as
    // it was made ahead) and nothing is asked of the server.
    bool IniFields(bool reselect, bool selectList = false, SR_TABLECACHE* cacheInfo = nullptr,
                   const FieldList* described = nullptr);
    // Why IniFields failed, as the open's error tells it: that the table
    // does not exist only when the server said so (or said nothing); a
    // table without columns as such; any other refusal (no right to read
    // it, the session lost ...) with the server's words; the table's
    // `name` after the message when given.
    std::string OpenFailureText(const std::string& name = {}) const;
    std::int64_t GetNextRecordNumber();
    // Number of records (the highest record number), -1 on failure.
    std::int64_t LineCount(bool showError = true);
    // The state LineCount leaves for a table without rows (a table just
    // created); answers 0.
    std::int64_t markEmpty();
    int sqlRecSize() const;
    bool IncludeAllMethods() { return true; }

    // ---- navigation (sqldrv_navigate.cpp, sqldrv_page.cpp) ----------------------
    void sqlGoTop();
    void sqlGoBottom();
    void sqlGoTo(std::int64_t recno, bool force = false);
    void sqlGoPhantom();
    void ReadPage(int direction, bool justDeleted = false);  // 1 forwards, 2 backwards
    void FirstFetch(int direction = 0);                      // 0 none, 1, 2
    void GetBuffer(bool blank = false, std::optional<int> slot = std::nullopt);
    rt::Value sqlGetValue(int column);
    void Stabilize();
    void Normalize(int direction = 1);
    int SkipRawCache(int n = 1);
    void CheckCache(SR_WORKAREA& other);
    void UpdateCache(const rt::Array& row);
    void Refresh(bool write = true);
    void Default();
    void SetBOF(bool bof = true) { aInfo.bof = bof; }
    std::string GetSelectList();
    std::string OrderBy(std::optional<int> order = std::nullopt, bool ascending = true, bool withRecno = true) const;
    std::string SolveRestrictors();
    std::string SolveSQLFilters(std::string_view alias);
    bool HasFilters() const;
    std::string RecnoExpr() const;
    // Page conditions (MySQL: one WHERE text; PostgreSQL: a list of
    // conditions read as a UNION).  Built from the current buffer, values
    // quoted with QuotedNull.
    std::string WhereMajor();
    std::string WhereMinor();
    std::vector<std::string> WherePgsMajor(const rt::Array* values = nullptr, bool range = true);
    std::vector<std::string> WherePgsMinor(const rt::Array* values = nullptr, bool range = true);
    std::string WhereVMajor();
    std::string WhereVMinor();
    std::string WhereEqual() const;
    // The record-number column's name, quoted for the connection's database.
    std::string quotedRecno() const;

    // ---- reading every row at once (sqldrv_stream.cpp) ---------------------------
    // Hands every row of the table to `fn`, in record order, as navigation
    // would read it (the same restrictions, the same values: one value per
    // column of aFields), without moving the area: the rows come in pages of
    // `pageRows` by record number.  Rows marked deleted are left out under
    // SET DELETED ON.  `fn` answers false to stop.  False when a page could
    // not be read (the driver's error raised).
    bool StreamRows(const std::function<bool(const rt::Array& row)>& fn, int pageRows = 5000);
    // StreamRows with the row read cell by cell, each when it is asked for:
    // its value as StreamRows converts it, or the server's text as it stands.
    class StreamedRow {
    public:
        std::int64_t recno() const { return recno_; }
        bool deleted() const { return deleted_; }
        // The value of column `column` (1-based in aFields).
        rt::Value value(int column) const;
        // How the driver describes that column's cells (null when not read).
        const FieldInfo* field(int column) const;
        // The server's text of that column (`null` for SQL NULL); false when
        // the column reads other than as its text (then ask value()).
        bool text(int column, std::string_view& out, bool& null) const;
        // text() for many columns of every row (a copy): textColumns answers,
        // once, where the row keeps the text of each of `columns` (0 for a
        // column text() does not read); texts then gives the text of those
        // places in the current row, out[i] for places[i].
        std::vector<int> textColumns(const std::vector<int>& columns) const;
        void texts(const std::vector<int>& places, std::vector<CellText>& out) const;

    private:
        friend class SR_WORKAREA;
        explicit StreamedRow(const SR_WORKAREA& wa) : wa_(wa) {}
        const SR_WORKAREA& wa_;
        std::int64_t recno_ = 0;
        bool deleted_ = false;
    };
    // `columns` (1-based in aFields) limits what is read to those columns
    // (the record number and deleted flag always come); the others read as
    // not selected (value() nil, field() null).  Empty: every column.
    bool StreamCells(const std::function<bool(const StreamedRow& row)>& fn, int pageRows = 5000,
                     const std::vector<int>& columns = {});
    // Rows the last StreamCells left out as marked deleted (SET DELETED ON).
    std::int64_t nStreamSkippedDeleted = 0;
    // How many rows of the table the history rule leaves out of what the
    // area reads (the versions of a key other than the one current at the
    // area's date, DT__HIST): 0 for a table without history, -1 when the
    // count failed.
    std::int64_t HistoryRowsLeftOut();
    // The column (1-based in aFields) of run-time field `field`, 0 for none.
    int ColumnOfField(int field) const;
    // ": " and the connection's words for a read that failed ("" for none).
    static std::string readFailure(const std::string& words);

    // ---- literals (sqldrv_quoted.cpp) -----------------------------------------
    std::string Quoted(const rt::Value& value, bool nullable = false, int len = -1, int dec = -1, int targetDb = -1,
                       bool blankDate = false) const;
    std::string QuotedNull(const rt::Value& value, bool nullable = true, int len = -1, int dec = -1, int targetDb = -1,
                           bool nullableColumn = true, bool memo = false) const;
    // What Quoted / QuotedNull write, before it is written.
    void ValueText(const rt::Value& value, bool nullable, int len, int dec, int targetDb, bool blankDate,
                   SqlValueText& out) const;
    void ValueTextNull(const rt::Value& value, bool nullable, int len, int dec, int targetDb, bool memo,
                       SqlValueText& out) const;
    std::string LiteralOf(const SqlValueText& text, int targetDb = -1) const;

    // ---- object basics (sqldrv_object.cpp) --------------------------------------
    // Rolls back, logs to "sqlerror.log" and raises the driver error; the
    // code is the message number as text.  Returns the handler's answer.
    rt::ErrorAction RuntimeErr(std::string_view code = {}, std::string_view text = {}, int osCode = 0, int genCode = 99,
                               int subCode = -1);
    rt::Value ConvType(std::string_view text, char type, bool* partial = nullptr, int len = 0, bool descending = false);
    // Blank record into both buffers, EOF, record number = last + 1.
    void blankRecord();
    // Copies cache row `slot` into both buffers (no checks).
    void loadRow(const rt::Array& row, int slot);
    bool rowDeleted(const rt::Array& row) const;
    std::int64_t rowRecno(const rt::Array& row) const;
    bool isPostgres() const;
    bool isMySql() const;
    // " /* text */" while the connection's comments are on, else "".
    std::string comment(std::string_view text) const;

    // ---- writing, locks ---------------------------------------------------------
    [[nodiscard]] bool WriteBuffer(bool insert, const rt::Array& buffer);
    // The next append of this area is written as record `recno`: the
    // number goes into the INSERT rather than coming from the table's
    // sequence or the next-record callback (a copy whose record numbers
    // follow its source).
    void SetAppendRecno(std::int64_t recno);
    // What an INSERT or UPDATE writes into a column for a value of the
    // buffer (sqldrv_write.cpp), as text and as the statement's literal.
    void ColumnValueText(const SR_COLUMN& col, const rt::Value& value, SqlValueText& out) const;
    std::string ColumnLiteral(const SR_COLUMN& col, const rt::Value& value) const;
    // The synthetic index columns (INDKEY_nnn / INDFOR_nnn) of the row the
    // current work area stands on: {column position, text} from the
    // registered key and FOR expressions.
    std::vector<std::pair<int, std::string>> SyntheticValues() const;
    // A value as FIELDPUT stores it in column `column` (1-based) of the
    // buffer, whose value of the right kind is `stored`: text cut or padded
    // to the column, numbers to its width and decimals.  nullopt (and
    // `clash` set) when the kinds do not match (sqldrv_methods.cpp).
    std::optional<rt::Value> ValueForColumn(int column, const rt::Value& value, const rt::Value& stored,
                                            std::string* clash = nullptr) const;
    bool sqlGoCold();
    // False when the rights or the database refused the change.
    bool sqlDeleteRec();
    bool sqlRecall();
    // Writes the pending row and commits when the area may; false when the
    // database refused the commit.
    bool sqlFlush();
    void sqlClose();
    bool lCanICommitNow() const;
    [[nodiscard]] bool sqlLock(int type, std::int64_t recno = 0);
    // Ends the area's locks (committing when it may); false when the
    // database refused that commit.
    bool sqlUnLock(std::int64_t recno = 0);
    [[nodiscard]] bool LockTable(bool testOnly = true, bool fileLock = false);
    bool UnlockTable(bool force = false);
    // Table-use locks of an open without fast open: an exclusive open takes
    // the table (false: the open must fail); a shared one proves nobody
    // holds it exclusively (false: the open must fail) and then marks its
    // use (lSharedLock).  releaseOpenLocks gives back what open took.
    [[nodiscard]] bool takeOpenLocks();
    void releaseOpenLocks();

    // ---- seek, scopes, filters, history -----------------------------------------
    void sqlSeek(const rt::Value& key, bool softSeek = false, bool findLast = false);
    int sqlSetScope(int type, const rt::Value& value);
    void sqlClearScope();
    int sqlSetFilter(std::string_view expression);
    void sqlClearFilter();
    std::string sqlFilterText() const;
    std::int64_t sqlKeyCount(bool filtered = true);
    std::string HistExpression(int mode = 0, std::string_view alias = {});
    void DisableHistoric();
    void EnableHistoric();
    void SetNextDt(rt::Date d);
    std::string GetSyntheticVirtualExpr(const std::vector<std::string>& columns, std::string_view alias = {});

    // What the server refused a write of this table's rows for, as the
    // table sees it: a refusal of the row that names a column this area
    // does not know (a NOT NULL column added to the table under it, which
    // no row it writes can fill) is the statement's, as every row would
    // meet it.
    Refusal refusalOnTable(Refusal why) const;

    // ---- structure: creation, orders, indexes -----------------------------------
    SR_WORKAREA& sqlCreate(const rt::Value& structure, std::string_view fileName, std::string_view alias, int area);
    // The statements that make the table of `fileName` from `structure` as
    // sqlCreate on the active connection would make it, for a session that
    // makes it ahead (tables_ahead.h), its sequence set past `records`;
    // nullopt where the table cannot be made that way (multi-language
    // columns, another connection, a name the existence test reads
    // otherwise).
    static std::optional<AheadPlan> planAhead(const rt::Value& structure, std::string_view fileName,
                                              std::int64_t records);
    int sqlOpenAllIndexes();
    int sqlOrderListAdd(std::string_view bag, std::string_view tag = {});
    bool sqlOrderListClear();
    int sqlOrderListFocus(const rt::Value& order);
    int sqlOrderListNum(const rt::Value& order = {});
    void sqlOrderCondition(const rt::OrderCondition& condition);
    int sqlOrderCreate(std::string_view bag, std::string_view key, std::string_view tag,
                       std::string_view constraintName = {}, std::string_view targetTable = {},
                       const rt::Value& targetColumns = {}, bool enabled = true);
    int sqlOrderDestroy(const rt::Value& order);
    void LoadRegisteredTags();
    std::string ParseIndexColInfo(std::string_view statement);
    std::string ParseForClause(std::string_view forText);
    void OrdSetForClause(std::string_view forText);
    void SetColPK(std::string_view column);

    // ---- structure: columns and constraints -------------------------------------
    bool AlterColumns(const rt::Value& columns, bool showErrors = true, bool backup = true);
    bool AlterColumnsDirect(const rt::Value& columns, bool showErrors, bool backup, rt::Value& pending);
    bool DropColumn(std::string_view column, bool showErrors = true, bool removeFromArea = false);
    bool DropColRules(std::string_view column, bool showErrors, rt::Value& dropped);
    bool AddRuleNotNull(std::string_view column);
    bool DropRuleNotNull(std::string_view column);
    bool DropConstraint(std::string_view sourceTable, std::string_view name, bool cascade = true,
                        std::string_view type = {});
    void CreateConstraint(std::string_view sourceTable, const rt::Value& sourceColumns, std::string_view targetTable,
                          const rt::Value& targetColumns, std::string_view name);
    void CreateOrclFunctions(std::string_view owner, std::string_view table);

    // ---- whole table -------------------------------------------------------------
    rt::Value sqlZap();                     // nil, or false when the delete failed
    rt::Value sqlPack();                    // nil, or false after a reported failure
    bool sqlDrop(std::string_view name);    // sqldrv_table.cpp
    bool sqlExists(std::string_view name);  // sqldrv_table.cpp

private:
    // Page-read helpers (sqldrv_page.cpp).
    void fetchRows(int direction, int firstSlot);
    void windowForward(int pageSize);
    void windowBackward(int pageSize);
    void stopCollecting();
    void readFetchedRow(rt::Array& row);
    int fetchFailure(int code, bool firstRow);
    std::string pageStatement(int direction);
    std::vector<std::string> pgsConditions(bool major, const rt::Array* values, bool range);
    std::string mySqlCondition(bool major);
    // GO TOP / GO BOTTOM share everything but the end they go to
    // (sqldrv_navigate.cpp).
    void goToEnd(bool top);
    // Query-only areas (sqldrv_open.cpp).
    bool loadQueryResult();
    void applyTableDesc(const SR_TABLEDESC& desc, bool readOnly);
    // What sqlCreate sets before it builds a statement: names, owner, the
    // table's description; false without a connection (sqldrv_create.cpp).
    bool beginCreate(std::string_view fileName, std::string_view alias, int area);
    // The select list of StreamCells (sqldrv_stream.cpp).
    std::string streamSelectList(const std::vector<int>& columns);
    FieldList selectedFields_;  // aFields' descriptions placed in the current select list
};

// The object of an SQL work area: the area of that number (0 = the current
// one) when it runs on "SQLDRV", else nullptr.  Library functions that act
// on "the current SQL work area" reach it this way.
SR_WORKAREA* SR_GETWORKAREA(int area = 0);
// The object from the value the info call 1001 answers; nullptr for any
// other value.
SR_WORKAREA* SR_WORKAREAFROMINFO(const rt::Value& info);
// The value info 1001 answers for an object.
rt::Value objectHandleValue(SR_WORKAREA* object);

// The run-time work area of "SQLDRV": the per-area record and the table of
// operations.  Operations that need the database call the object.
class SQLDRV_AREA : public rt::WorkArea {
public:
    SQLDRV_AREA();
    ~SQLDRV_AREA() override;

    SR_WORKAREA* object() const { return object_.get(); }

    bool bof() override;
    bool eof() override;
    bool found() override;
    bool goBottom() override;
    bool goTo(std::int64_t recno) override;
    bool goToId(const rt::Value& id) override;
    bool goTop() override;
    bool seek(const rt::Value& key, bool softSeek, bool findLast) override;
    bool skip(std::int64_t n) override;
    bool skipFilter(std::int64_t n) override;
    bool skipRaw(std::int64_t n) override;
    bool append(bool unlockAll) override;
    bool createFields(const std::vector<rt::FieldInfo>& fields) override;
    bool deleteRec() override;
    bool deleted() override;
    bool flush() override;
    rt::Value getValue(int field) override;
    bool goCold() override;
    bool putValue(int field, const rt::Value& value) override;
    bool recall() override;
    std::int64_t recCount() override;
    std::int64_t recNo() override;
    rt::Value recId() override;
    bool close() override;
    [[nodiscard]] bool create(const rt::OpenInfo& info) override;
    rt::Value info(int code, const rt::Value& newValue = {}) override;
    bool newArea() override;
    [[nodiscard]] bool open(const rt::OpenInfo& info) override;
    bool pack() override;
    bool zap() override;
    bool forceRel() override;
    bool orderListAdd(const std::string& bag, const std::string& tag = {}) override;
    bool orderListClear() override;
    rt::Value orderListFocus(const rt::Value& order = {}) override;
    bool orderCondition(const rt::OrderCondition& cond) override;
    bool orderCreate(const rt::OrderCreateInfo& order) override;
    bool orderDestroy(const rt::Value& order) override;
    rt::Value orderInfo(int code, const rt::Value& order = {}, const rt::Value& newValue = {}) override;
    bool clearFilter() override;
    std::string filterText() override;
    rt::Value scopeInfo(int type) override;
    bool setFilter(const rt::FilterInfo& filter) override;
    bool setScope(int type, const rt::Value& value) override;
    bool skipScope(std::int64_t n) override;
    [[nodiscard]] bool lock(rt::LockMethod method, std::int64_t recno = 0) override;
    bool unlock(std::int64_t recno = 0) override;
    std::vector<std::int64_t> lockList() const override;
    bool fileLocked() const override;

    // Per-area record of the driver.
    bool goTopPending = false;     // the first access performs go top
    bool justDeleted = false;      // set by deleteRec, cleared by every positioning move
    bool sqlFilterActive = false;  // SQLSETFILTER accepted the filter
    std::string tableCodePage;
    std::string areaCodePage;
    std::vector<int> fieldMap;  // per run-time field (1-based index - 1): column position
    std::vector<bool> fieldTouched;

    // Performs a pending go top (and a pending relation move).
    void settle();
    // Writes a pending buffer first (WRITEBUFFER when hot).
    void writePending();
    // Copies the object's BOF/EOF/found into the run-time's flags.
    void syncFlags();

private:
    bool declareFields();
    std::vector<rt::FieldInfo> createFields_;
    std::unique_ptr<SR_WORKAREA> object_;
};

// Whether any open work area on the connection other than `except` holds
// row locks (a commit would release them).
bool connectionHoldsRowLocks(SR_CONNECTION* connection, const SR_WORKAREA* except = nullptr);

// Registers "SQLDRV" with the table run-time (once; later calls answer
// true without doing anything).  The program calls it at start.
bool SQLDRV_REGISTER();
// Names the driver; makes sure it is registered.
void SQLDRV();
// Opens `table` under `alias` in the lowest free area through this driver
// (the area becomes the current one), outside the catalogue.  A table that
// will not open answers false instead of stopping the caller.
[[nodiscard]] bool openSqlTableQuietly(const std::string& table, std::string_view alias, bool shared);
// ITEMCMP(c1, c2, n): compares the first n characters (-1, 0, 1).
int ITEMCMP(std::string_view c1, std::string_view c2, std::size_t n);
// The process id.
std::int64_t SR_GETCURRINSTANCEID();
// Cache ring arithmetic: above kCacheSize loses kCacheSize, 0 or below gains it.
int SR_FIXCACHEPOINTER(int slot);
// Whether `slot` lies in the window begin..end (wrapped when begin > end).
bool slotInWindow(int slot, int begin, int end);

}  // namespace rvz
