#pragma once
// Small utilities of the SQL table driver: the keyed store SQLFASTHASH,
// the registry of open SQL work areas per table, historic-table helpers and
// the remaining helpers (WHERE-clause pieces, names, colours, vectors).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

class SR_CONNECTION;

// Keyed store that never grows past 1000 keys: the next insert empties it.
class SQLFASTHASH {
public:
    explicit SQLFASTHASH(int partSize = 0) : nPartSize(partSize), hHash(rt::Value::hash()) {}
    bool Insert(const rt::Value& key, rt::Value value);
    rt::Value Find(const rt::Value& key) const;  // nil when absent
    bool Delete(const rt::Value& key);
    bool Update(const rt::Value& key, rt::Value value);  // existing keys only
    bool UpdateIndex(std::size_t pos, rt::Value value);  // sets the value at a position; false
    void Haeval(const std::function<void(const rt::Value& key, const rt::Value& value)>& fn) const;
    std::size_t size() const { return hHash.size(); }

    int nPartSize;

private:
    rt::Value hHash;
};

// What the registry of open work areas needs to know of one.
class RegisteredWorkArea {
public:
    virtual ~RegisteredWorkArea() = default;
    virtual std::string fileName() const = 0;  // the key: the table's file name
    virtual int areaNumber() const = 0;
    virtual SR_CONNECTION* connection() const = 0;
};

void _SR_REGISTER(RegisteredWorkArea& area);
void _SR_UNREGISTER(RegisteredWorkArea& area);
// Calls fn for each work area open on the same table (the area itself included).
void _SR_SCANEXEC(RegisteredWorkArea& area, const std::function<void(RegisteredWorkArea&)>& fn);
// Calls fn(key, areas) for every table open on the active connection.
void _SR_SCANEXECALL(const std::function<void(const std::string&, std::vector<RegisteredWorkArea*>&)>& fn);
// Calls fn for every work area open on the given connection.
void _SR_SCANEXECCONNECTION(SR_CONNECTION* connection, const std::function<void(RegisteredWorkArea&)>& fn);

// Historic (date-versioned) tables.
rt::Date SR_GETACTIVEDT();
rt::Date SR_SETACTIVEDT(std::optional<rt::Date> d = std::nullopt);
rt::Date SR_SETACTIVEDATE(std::optional<rt::Date> d = std::nullopt);
bool SR_SETCREATEASHISTORIC(std::optional<bool> l = std::nullopt);
bool SR_GETCREATEASHISTORIC();
bool SR_HASHISTORIC();
std::string SR_HISTEXPRESSION(int mode, std::string_view table, std::string_view key,
                              std::optional<rt::Date> date = std::nullopt, int nSystemID = -1);
std::string SR_HISTEXPRESSIONWHERE(int mode, std::string_view table, std::string_view key, std::optional<rt::Date> date,
                                   int nSystemID, std::string_view outerAlias);

// Next record number of a compatibility table (0 without a row).
std::int64_t SR_TCNEXTRECORD(SR_CONNECTION& connection, std::string_view table);
void SR_CLEANTABINFOCACHE();
std::string LIMITLEN(std::string_view name, int n);
int ORACLEMINVERSION(std::string_view text);
std::string COLORLETTER(std::string_view colour);
bool COLORVALID(std::string_view colour);
void SR_SETJOIN();
bool SR_PHFILE(const rt::Value& name);
std::string SR_PARSEFILENAME(std::string_view path);
std::string CATSEP(std::string_view prefix, std::string_view column, std::string_view op, std::string_view value);
std::string SR_SHOWVECTOR(const rt::Value& x);
void SR_INIT();
// The driver's own alert box: the message framed in "W+/B" with the one
// button "Ok" in "W+/R"; the screen under it comes back afterwards.
// Answers the button chosen (1, or 0 for Esc); nothing is shown, and
// nullopt answered, when the program was started with //NOALERT.
std::optional<int> SQLBINDBYVAL(const rt::Value& message);

}  // namespace rvz
