/*
 * Holds every connection-string key in one static table and answers lookups against it, and splits
 * connection text into pieces for callers that parse or rewrite it. Each key groups its names with
 * the member that receives its value and a secret flag. Lookups scan the keys in table order and
 * the names within each key, comparing exactly, so a name must already be upper case and trimmed,
 * as a piece's key is. Splitting copies nothing from the text except the key; value and text are
 * views into the caller's string, so they live only as long as that string.
 */
#include "sqldriver/connection_keys.h"

#include "sqldriver/sqltext.h"

namespace rvz {

namespace {

using M = ConnectionMember;

constexpr ConnectionKeyName kUser[] = {{"UID"}, {"UIID"}, {"USR"}};
constexpr ConnectionKeyName kPassword[] = {{"PWD"}};
constexpr ConnectionKeyName kDsn[] = {{"DSN", 1}};
constexpr ConnectionKeyName kDbs[] = {{"DBS"}};
// The host's synonyms name the server kind as well.
constexpr ConnectionKeyName kHost[] = {{"HST"}, {"SERVER"}, {"PGS", 4}, {"MYSQL", 3}, {"OCI", 5}, {"MARIA", 7}};
// This name belongs to a key whose member is None, so findConnectionKey returns a key for it; a
// caller that stores values must check the member before using it.
constexpr ConnectionKeyName kDetectionOnly[] = {{"OCI2", 8}};
constexpr ConnectionKeyName kPort[] = {{"PRT"}};
constexpr ConnectionKeyName kDriver[] = {{"DRV"}, {"DRIVER", 1}};
constexpr ConnectionKeyName kCharSet[] = {{"CHARSET"}};
constexpr ConnectionKeyName kAutoCommit[] = {{"AUTOCOMMIT"}};
constexpr ConnectionKeyName kDatabase[] = {{"DTB"}, {"DATABASE"}, {"FB", 6}, {"FIREBIRD", 6}, {"IB", 6}, {"TNS"}};
constexpr ConnectionKeyName kTablespaceData[] = {{"TABLESPACE_DATA"}};
constexpr ConnectionKeyName kTablespaceIndex[] = {{"TABLESPACE_INDEX"}};
constexpr ConnectionKeyName kTablespaceLob[] = {{"TABLESPACE_LOB"}};
constexpr ConnectionKeyName kCluster[] = {{"CLUSTER"}};
constexpr ConnectionKeyName kOwner[] = {{"OWNER"}};
constexpr ConnectionKeyName kNetLibrary[] = {{"LIBRARY"}, {"NETWORK"}, {"NETLIBRARY"}};
constexpr ConnectionKeyName kApp[] = {{"APP"}};
constexpr ConnectionKeyName kSslCert[] = {{"SSLCERT"}};
constexpr ConnectionKeyName kSslKey[] = {{"SSLKEY"}};
constexpr ConnectionKeyName kSslRootCert[] = {{"SSLROOTCERT"}};
constexpr ConnectionKeyName kSslCrl[] = {{"SSLCRL"}};
constexpr ConnectionKeyName kCompress[] = {{"COMPRESS"}};

// Lookups return the first key holding a name, so if the same name were listed under two keys,
// only the earlier one would ever be found.
constexpr ConnectionKey kKeys[] = {
    {M::User, kUser},
    {M::Password, kPassword, true},
    {M::Dsn, kDsn},
    {M::Dbs, kDbs},
    {M::Host, kHost},
    {M::None, kDetectionOnly},
    {M::Port, kPort},
    {M::Driver, kDriver},
    {M::CharSet, kCharSet},
    {M::AutoCommit, kAutoCommit},
    {M::Database, kDatabase},
    {M::TablespaceData, kTablespaceData},
    {M::TablespaceIndex, kTablespaceIndex},
    {M::TablespaceLob, kTablespaceLob},
    {M::Cluster, kCluster},
    {M::Owner, kOwner},
    {M::NetLibrary, kNetLibrary},
    {M::App, kApp},
    {M::SslCert, kSslCert},
    {M::SslKey, kSslKey},
    {M::SslRootCert, kSslRootCert},
    {M::SslCrl, kSslCrl},
    {M::Compress, kCompress},
};

// Linear search with an exact comparison; owner may be null when only the name entry is wanted,
// and it is left untouched when nothing matches.
const ConnectionKeyName* findName(std::string_view name, const ConnectionKey** owner) {
    for (const ConnectionKey& key : kKeys)
        for (const ConnectionKeyName& n : key.names)
            if (n.name == name) {
                if (owner) *owner = &key;
                return &n;
            }
    return nullptr;
}

}  // namespace

std::span<const ConnectionKey> connectionKeys() { return kKeys; }

const ConnectionKey* findConnectionKey(std::string_view name) {
    const ConnectionKey* key = nullptr;
    findName(name, &key);
    return key;
}

int connectionTypeOfKeyName(std::string_view name) {
    const ConnectionKeyName* n = findName(name, nullptr);
    return n ? n->connectionType : 0;
}

void forEachConnectionPiece(std::string_view text, const std::function<void(const ConnectionPiece&)>& fn) {
    std::size_t start = 0;
    // The test uses <= so that "A=1;" gives a second, empty piece and "" gives one empty piece;
    // start passes the size only after the last piece.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        ConnectionPiece piece;
        piece.text = text.substr(start, end - start);
        const std::size_t eq = piece.text.find('=');
        // With no "=", eq is npos and the whole piece becomes the key, so "dsn" gives key "DSN",
        // hasValue false and an empty value.
        piece.key = sqltext::upper(sqltext::trim(piece.text.substr(0, eq)));
        piece.hasValue = eq != std::string_view::npos;
        // The value is not trimmed, and only the first "=" splits, so "PWD= a=b" gives the value "
        // a=b".
        if (piece.hasValue) piece.value = piece.text.substr(eq + 1);
        fn(piece);
        start = end + 1;
    }
}

}  // namespace rvz
