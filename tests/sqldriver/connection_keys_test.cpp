// The one table of connection-string keys and what reads it: a name that
// two keys claimed would be parsed into one member and masked or detected
// by the other; every secret name is masked both in a connection string
// and in the error reports; every name that selects a database kind is
// detected; and the pieces of a string give the string back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "errors/secret_mask.h"
#include "sqldriver/connection_keys.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqltext.h"

namespace rvz {
namespace {

TEST(ConnectionKeys, EveryNameBelongsToOneKeyAndIsFoundInAnyCase) {
    std::set<std::string> seen;
    for (const ConnectionKey& key : connectionKeys()) {
        ASSERT_FALSE(key.names.empty());
        for (const ConnectionKeyName& n : key.names) {
            EXPECT_EQ(sqltext::upper(n.name), n.name) << "names are upper case: " << n.name;
            EXPECT_TRUE(seen.insert(std::string(n.name)).second) << n.name << " belongs to two keys";
            EXPECT_EQ(findConnectionKey(n.name), &key) << n.name;
        }
    }
    EXPECT_EQ(findConnectionKey("NOPE"), nullptr);
    EXPECT_EQ(findConnectionKey(""), nullptr);
}

TEST(ConnectionKeys, SecretValuesAreMaskedWhereverAStringIsShown) {
    int secrets = 0;
    for (const ConnectionKey& key : connectionKeys()) {
        if (!key.secret) continue;
        for (const ConnectionKeyName& n : key.names) {
            ++secrets;
            const std::string name(n.name);
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(maskConnectionString("HST=h;" + lower + "=a=b;UID=u"), "HST=h;" + lower + "=******;UID=u");
            EXPECT_EQ(mascararSenhas("conexao HST=h;" + name + "=xy;UID=u", {}),
                      "conexao HST=h;" + name + "=******;UID=u");
            const auto refused = checkConnectionValue(name, "se;gredo");
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->message.find("se;gredo"), std::string::npos);
        }
    }
    EXPECT_GT(secrets, 0) << "the password is a secret";
    // Other values stay as written, and so does every separator.
    EXPECT_EQ(maskConnectionString(" uid = u ;;HST=h=1;PWD;"), " uid = u ;;HST=h=1;PWD;");
}

TEST(ConnectionKeys, EveryNameOfADatabaseKindIsDetectedAndTheFirstDecides) {
    for (const ConnectionKey& key : connectionKeys())
        for (const ConnectionKeyName& n : key.names)
            EXPECT_EQ(SR_DETECTDBFROMDSN("UID=u; " + std::string(n.name) + " =x"), n.connectionType) << n.name;
    EXPECT_EQ(SR_DETECTDBFROMDSN("HST=h;mysql=x;PGS=y"), 3);
}

TEST(ConnectionKeys, PiecesGiveTheTextBack) {
    for (const std::string text : {"", ";", "a", "HST=h;;PWD=a=b;", " k = v ;x", "=v;k="}) {
        std::vector<std::string> pieces;
        forEachConnectionPiece(text, [&](const ConnectionPiece& p) {
            pieces.emplace_back(p.text);
            EXPECT_EQ(p.key, sqltext::upper(sqltext::trim(p.text.substr(0, p.text.find('='))))) << text;
            EXPECT_EQ(p.hasValue, p.text.find('=') != std::string_view::npos) << text;
        });
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? ";" : "") + pieces[i];
        EXPECT_EQ(joined, text);
    }
    std::string value;
    forEachConnectionPiece(" pwd = a=b ", [&](const ConnectionPiece& p) { value = std::string(p.value); });
    EXPECT_EQ(value, " a=b ") << "a value keeps everything after the first \"=\"";
}

}  // namespace
}  // namespace rvz
