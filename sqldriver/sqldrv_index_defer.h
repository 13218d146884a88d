#pragma once
// The plain (not unique) indexes of a table taken off while the table is
// filled, and built again once the rows are in: sorting the rows once per
// index is several times faster than keeping every index up to date row by
// row.  The primary key and the unique constraints stay (they are what
// refuses a duplicate row), and so do the driver's registration rows
// (SR_MGMNTINDEXES): the indexes come back under their own names and with
// their own definitions, as the server itself describes them.
#include <string>
#include <vector>

namespace rvz {

class SR_WORKAREA;
class SR_CONNECTION;

class DeferredIndexes {
public:
    // Drops the plain indexes of the table open in `wa`, keeping their
    // definitions.  Nothing is dropped when they cannot be read.
    static DeferredIndexes takeOff(SR_WORKAREA& wa);

    bool empty() const { return definitions_.empty() && uniques_.empty(); }
    std::size_t size() const { return definitions_.size() + uniques_.size(); }

    // Builds them again: on PostgreSQL each with its own CREATE INDEX, up to
    // `sessions` at the same time on further sessions (and each with the
    // server's parallel build); on MySQL/MariaDB all in one ALTER TABLE, one
    // pass over the rows.  False with the server's words in `error`.
    bool putBack(int sessions, std::string& error);

private:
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
