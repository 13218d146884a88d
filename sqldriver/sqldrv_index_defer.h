#pragma once
// The plain (not unique) indexes of a table taken off while the table is
// filled, and built again once the rows are in: sorting the rows once per
// index is several times faster than keeping every index up to date row by
// row.  The primary key and the unique constraints stay (they are what
// refuses a duplicate row), and so do the driver's registration rows
// (SR_MGMNTINDEXES): the indexes come back under their own names and with
// their own definitions, as the server itself describes them.
//
// A table created to be filled need not have its indexes built at all
// before its rows are in: while an IndexBuildHold stands, the indexes
// created on its connection are registered as usual and their builds wait
// on the work area (SR_WORKAREA::aHeldIndexes) for the one pass after the
// rows.  On MySQL/MariaDB each build on an empty table is a statement that
// changes the table's definition, written to disk on its own, and a
// server busy writing makes each of them cost tens of milliseconds.
#include <string>
#include <vector>

namespace rvz {

class SR_WORKAREA;
class SR_CONNECTION;

// Holds index builds on a connection for as long as it lives (nothing on a
// null connection).
class IndexBuildHold {
public:
    explicit IndexBuildHold(SR_CONNECTION* connection);
    ~IndexBuildHold();
    IndexBuildHold(const IndexBuildHold&) = delete;
    IndexBuildHold& operator=(const IndexBuildHold&) = delete;

private:
    SR_CONNECTION* connection_;
    bool before_ = false;
};

class DeferredIndexes {
public:
    // Drops the plain indexes of the table open in `wa`, keeping their
    // definitions, and takes the builds held on the area.  Nothing is
    // dropped when the indexes cannot be read (the held builds are taken
    // all the same).
    static DeferredIndexes takeOff(SR_WORKAREA& wa);
    // Only the builds held on the area.
    static DeferredIndexes held(SR_WORKAREA& wa);

    bool empty() const { return definitions_.empty() && uniques_.empty(); }
    std::size_t size() const { return definitions_.size() + uniques_.size(); }

    // Builds them again: on PostgreSQL each with its own CREATE INDEX, up to
    // `sessions` at the same time on further sessions (and each with the
    // server's parallel build); on MySQL/MariaDB all in one ALTER TABLE, one
    // pass over the rows.  False with the server's words in `error`, and
    // `lost` set when it failed because a session it ran on was lost (this
    // connection's own, or one of the further sessions).
    bool putBack(int sessions, std::string& error, bool* lost = nullptr);

private:
    static DeferredIndexes existing(SR_WORKAREA& wa);
    void addHeld(SR_WORKAREA& wa);

    SR_CONNECTION* conn_ = nullptr;
    std::string table_;  // qualified table name
    bool pg_ = false;
    std::vector<std::string> definitions_;  // CREATE INDEX statements, or ADD INDEX clauses
    struct Unique {
        std::string name;   // the constraint, and its index (quoted)
        std::string index;  // CREATE UNIQUE INDEX statement
    };
    std::vector<Unique> uniques_;
};

}  // namespace rvz
