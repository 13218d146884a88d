#pragma once
// Tables made ahead of their use.  An export of many small files spends a
// good part of each file on making its table (old table, control rows,
// sequence, table, record-number index, registration), while the server
// could as well be taking the rows of the file before it.  TablesAhead
// makes the next files' tables on a session of its own, on a thread of its
// own, while the connection copies the rows of the current one; when the
// export comes to such a file, its create takes the table as made instead
// of making it.
//
// What is seen stays as a create on the connection leaves it:
// - the statements are those of the create, built by it (SR_WORKAREA::
//   planAhead), and a create takes a table only when it would send the
//   same CREATE TABLE, and, where the server can tell one table from
//   another of the same name (PostgreSQL, by its oid), only while it is
//   still the empty table that was made (confirmOn: another run let in
//   after this one lost its lock, or anyone else, may have replaced it or
//   put rows in it); else, and whenever the work ahead failed, the create
//   makes it as ever;
// - only a table that is not there is made ahead: one that is there is
//   left to its file's turn, where it is asked about and replaced as ever;
// - a table made ahead that no create took (its file skipped, or the run
//   stopped before it) is dropped again with its control rows (and its
//   sequence), whole or not at all: on the session of its own while it
//   stands, else (its session gone, or a lock another session holds kept it
//   waiting past its bound) on the connection, which waits as long as it
//   takes.  Only the table that was made goes: on PostgreSQL its oid is
//   checked under a lock in the same transaction; on MySQL/MariaDB, which
//   cannot tell tables apart, only while the connection stands (its session
//   holds what keeps other runs out).  What could not be undone is written
//   to "sqlerror.log"; a killed run leaves it empty and registered, and
//   the next run replaces it;
// - the waits of the work done ahead are counted (round_trips.h) when its
//   table is taken or let go, with that table.
//
// The thread touches nothing but its session and the texts it was handed;
// the work areas, named values, logs and screen stay with the caller.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// The statements that make one table ahead, as the create that will ask
// for it would send them (SR_WORKAREA::planAhead builds it).
struct AheadPlan {
    std::string key;        // the table's name as its control rows hold it (upper case)
    std::string qualified;  // owner and quoted name, as a work area names it
    // The statement that says whether the table is there (SR_EXISTTABLE's).
    std::string probe;
    // The create's statements, in its order.
    std::vector<std::string> make;
    // `make` goes as one text in one transaction (PostgreSQL); else
    // statement by statement, with the commits it holds.
    bool oneText = false;
    // What takes back the table once made: it, its control rows (and its
    // sequence); the table's drop first.
    std::vector<std::string> undo;
    // The statement that answers, as one text, which table stands under the
    // name and whether it holds rows (it fails when none stands): on
    // PostgreSQL its oid, on MySQL/MariaDB, which cannot tell tables apart,
    // its registration (another create wipes it before making its own).
    // What it answers for the table as made: `madeIdentity` where the plan
    // knows it, else it is read as the table is made.
    std::string identity;
    std::string madeIdentity;
    // The lock that keeps the table as read until the undo is committed
    // (PostgreSQL; a drop on MySQL/MariaDB commits by itself at once).
    std::string lock;
    // The table is read again from the connection before a create takes it
    // (PostgreSQL: the run's lock lives on another session, whose loss
    // could let another run in meanwhile; on MySQL/MariaDB it lives on the
    // connection's own session, and a connection that stands kept every
    // other run out).
    bool confirmAtTake = false;
    // The statement the work area's IniFields describes the table after.
    std::string describeSql;
    // The CREATE TABLE statement: a create takes the table only when it
    // would send this very one.
    std::string createText;
    // Where `make` leaves the table's record-number sequence (PostgreSQL):
    // past the record numbers the copy of its file will write.
    std::optional<std::int64_t> sequenceAt;
};

// What a create takes of a table made ahead.
struct AheadTable {
    FieldList fields;  // its columns, as IniFields describes them
    std::optional<std::int64_t> sequenceAt;
};

class TablesAhead {
public:
    // The session of its own and its thread, for the connection; nullptr
    // where the connection has no such session (it cannot be opened, or the
    // driver has none).  The connection's `tablesAhead` names it while it
    // lives; the connection must outlive it.
    static std::shared_ptr<TablesAhead> open(SR_CONNECTION& connection);
    // Lets go of every table not taken, ends the thread and the session.
    ~TablesAhead();
    TablesAhead(const TablesAhead&) = delete;
    TablesAhead& operator=(const TablesAhead&) = delete;

    // Starts making the table of `plan` (after those started before);
    // false when work for a table of that name is under way already, or the
    // session is gone.
    bool start(AheadPlan plan);

    // How the work for `key` ended, waiting for it to end: None when none
    // was started; There when the table was there and left as it is; Made;
    // Failed when it could not be made (nothing of it is left, or what is
    // left is let go as a table made).
    enum class State { None, There, Made, Failed };
    State state(const std::string& key);
    // Whether the table was there before the work began (its probe), once
    // the work ended; nullopt when that is not known.
    std::optional<bool> existed(const std::string& key);

    // The server closed the session that makes the tables (seen without a
    // round trip while it waits, or by the work it did): why; "" while it
    // stands.
    std::string lost();

    // Asked in place of the connection's question whether the server is
    // there (commitAndPing) before the file of `key` is taken up, in the
    // same one round trip: where the server can tell tables apart, the
    // connection reads which table now stands under the name, and the
    // table made for `key` is taken only when it is still that empty table.
    // False, the reason in the connection's cSQLError, when its session is
    // gone.
    bool confirmOn(SR_CONNECTION& connection, const std::string& key);

    // Called by a create of `key` that would send `createText`: the table
    // made ahead and its columns, or nullopt (nothing made, or made
    // otherwise, or no longer the table made: the create then makes it as
    // ever, replacing it).  The work for `key` is over.
    std::optional<AheadTable> take(const std::string& key, const std::string& createText);
    // The file of `key` is not exported: a table made for it is dropped.
    void release(const std::string& key);

private:
    struct Job;
    enum class Undone { Done, NotTheTableMade, Failed };
    TablesAhead(std::unique_ptr<AheadSession> session, SR_CONNECTION& connection);

    void work();
    // Waits under `lock` until `done()`, the thread telling through done_
    // (waitForWork: given up, the connection is given up).
    void waitForThread(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    // Runs `task` on the thread (after what is queued) and waits for it.
    void onThread(const std::function<void(AheadSession&)>& task);
    void post(std::function<void(AheadSession&)> task);
    std::shared_ptr<Job> finished(const std::string& key);
    void forget(const std::shared_ptr<Job>& job);
    void letGo(const std::shared_ptr<Job>& job);
    static void make(AheadSession& session, Job& job);
    // Drops the table of `job` with its control rows on `session`, whole or
    // not at all; `why` tells what kept it.  `checked`: only while it is
    // still the table made (else it was made by this session a moment ago,
    // and taken back at once as the work for it failed).
    static Undone undo(AheadSession& session, const Job& job, std::string& why, bool checked = true);

    std::unique_ptr<AheadSession> session_;
    SR_CONNECTION& connection_;
    std::mutex mutex_;
    std::condition_variable wake_;  // the thread: a task came, or stop
    std::condition_variable done_;  // the caller: a task ended
    std::deque<std::function<void(AheadSession&)>> tasks_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
    bool stop_ = false;
    bool busy_ = false;   // the thread is running a task on the session
    std::string lost_;    // why the session is gone, once it is
    std::thread thread_;  // last: it starts once the rest stands
};

}  // namespace rvz
