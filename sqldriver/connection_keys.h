#pragma once
// The keys of a connection string ("KEY=value;KEY=value ..."), in one
// table: each key's keyword and synonyms, the connection member its value
// goes to, whether the value is a secret, and the connection type a name
// selects.  Parsing (SR_CONNECTION::Connect), masking (maskConnectionString
// and the error reports), the refusal of values a string cannot carry
// (checkConnectionValue) and the detection of the database kind
// (SR_DETECTDBFROMDSN) all read this table, and all split the text with
// forEachConnectionPiece.
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace rvz {

// The connection member a key's value goes to.
enum class ConnectionMember {
    None,  // a name known only to the detection of the database kind
    User,
    Password,
    Dsn,
    Dbs,
    Host,
    Port,
    Driver,
    CharSet,
    AutoCommit,
    Database,
    TablespaceData,
    TablespaceIndex,
    TablespaceLob,
    Cluster,
    Owner,
    NetLibrary,
    App,
    SslCert,
    SslKey,
    SslRootCert,
    SslCrl,
    Compress,
};

// One name of a key (upper case) and the connection type it selects when
// a connection string is searched for its database kind (0: none).
struct ConnectionKeyName {
    std::string_view name;
    int connectionType = 0;
};

struct ConnectionKey {
    ConnectionMember member;
    std::span<const ConnectionKeyName> names;  // the keyword first, then its synonyms
    bool secret = false;                       // masked wherever a string is shown or logged
};

// Every key, in the order the driver documents them.
std::span<const ConnectionKey> connectionKeys();

// The key a name belongs to (the name upper case and trimmed, as a piece
// gives it); nullptr for a name no key has.
const ConnectionKey* findConnectionKey(std::string_view name);
// The connection type a name selects; 0 when it selects none.
int connectionTypeOfKeyName(std::string_view name);

// One piece of a connection string, between ";" separators.
struct ConnectionPiece {
    std::string key;         // before the first "=", trimmed and upper case
    std::string_view value;  // everything after the first "=" (passwords hold "=")
    std::string_view text;   // the piece as written
    bool hasValue = false;   // the piece holds a "="
};

// Calls `fn` for every piece of `text` in order, empty ones included, so
// that the pieces joined with ";" give the text back.
void forEachConnectionPiece(std::string_view text, const std::function<void(const ConnectionPiece&)>& fn);

}  // namespace rvz
