#include "errors/secret_mask.h"

#include <algorithm>
#include <cctype>

#include "runtime/names.h"
#include "sqldriver/connection_keys.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

namespace {

// Settings that hold passwords (station file, connection dialogue, the
// main connection, the archive and site keys).
constexpr std::string_view kPasswordSettings[] = {
    "V_SENHA",
    "WSENHA",
    "V_KORVO_INI_SENHA_ROOT_BD",
    "V_SENHA_B_D",
    "V_SENHA_DO_ZIP",
    "V_SENHA_ARQUIVOS_VERSOES_NO_SITE",
    "W_SENHA",
    "V_KORVO_INI_SENHA_BD",
};

constexpr std::size_t kMinSecret = 3;

std::vector<std::string>& registered() {
    static std::vector<std::string> s;
    return s;
}

std::string trimmed(std::string_view s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

void addSecret(std::vector<std::string>& out, std::string_view value) {
    // Settings are padded with blanks: the secret is the value without its
    // padding.  A padded value itself would mask every run of blanks as
    // long, and a setting that holds only blanks holds no secret at all.
    std::string v = trimmed(value);
    if (v.size() >= kMinSecret && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
}

// The length of "NAME=" when a secret key of a connection string (PWD)
// starts at `i` as a key of its own: at the start of the text or after a
// separator.  0 otherwise.
std::size_t secretKeyAt(const std::string& text, std::size_t i) {
    if (i > 0 && text[i - 1] != ';' && text[i - 1] != ' ' && text[i - 1] != '"' && text[i - 1] != '\'' &&
        text[i - 1] != '\n' && text[i - 1] != '\t')
        return 0;
    for (const ConnectionKey& key : connectionKeys()) {
        if (!key.secret) continue;
        for (const ConnectionKeyName& n : key.names) {
            const std::size_t size = n.name.size();
            if (i + size + 1 > text.size() || text[i + size] != '=') continue;
            bool same = true;
            for (std::size_t k = 0; k < size && same; ++k)
                same = std::toupper(static_cast<unsigned char>(text[i + k])) == n.name[k];
            if (same) return size + 1;
        }
    }
    return 0;
}

}  // namespace

void registrarSegredo(std::string_view secret) { addSecret(registered(), secret); }

std::vector<std::string> segredosConhecidos() {
    std::vector<std::string> out = registered();
    for (std::string_view name : kPasswordSettings)
        if (auto v = rt::lookupName(name); v && v->isString()) addSecret(out, v->str());
    for (int n = 1; n <= SR_CONNECTIONCOUNT(); ++n)
        if (SR_CONNECTION* c = SR_GETCNN(n)) {
            addSecret(out, c->password());
            if (c->oSqlTransact) addSecret(out, c->oSqlTransact->password());
        }
    return out;
}

std::string mascararSenhas(std::string text, const std::vector<std::string>& secrets) {
    // Longest first, so a secret that contains another is masked whole.
    std::vector<std::string> sorted = secrets;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& s : sorted) {
        if (s.size() < kMinSecret) continue;
        for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + kMask.size()))
            text.replace(at, s.size(), kMask);
    }
    // "PWD=value" of a connection string, whatever the value.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t keySize = secretKeyAt(text, i);
        if (keySize == 0) continue;
        std::size_t from = i + keySize;
        std::size_t to = from;
        while (to < text.size() && text[to] != ';' && text[to] != '\r' && text[to] != '\n') ++to;
        if (text.compare(from, to - from, kMask) != 0) text.replace(from, to - from, kMask);
        i = from + kMask.size() - 1;
    }
    return text;
}

std::string mascararSenhas(std::string text) { return mascararSenhas(std::move(text), segredosConhecidos()); }

}  // namespace rvz
