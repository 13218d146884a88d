/*
 * Keeps the site FTP password in CG1's first row, field C153. senhaCifradaParaC153 trims the
 * password, runs it through rt::legacyCipher under V_CRIPTOGRAFIA_SENHA_SITE_KORVO, base64-encodes
 * the bytes and blank-pads them to the column width; senhaDeC153 trims, decodes the base64 and
 * applies rt::legacyCipher with the same key. SENHA_DO_SITE opens CG1 and either writes the
 * in-memory V_SENHA_SITE_KORVO when the field is new or blank, or loads the stored value into that
 * global. Writes go through gravarSenhaPadrao, which needs CG1 selected and wraps the update in a
 * transaction whenever a SQL connection exists.
 */
#include "update/site_password.h"

#include <array>

#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/cipher.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

// Standard base64 alphabet: a character's position is its 6-bit value, which deBase64 gets back
// with find.
constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes each full 3-byte group into four characters, then pads a 1- or 2-byte tail with '='. A
// 15-byte input gives 5 groups and exactly 20 characters, the C153 width.
std::string paraBase64(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlfabeto[(v >> s) & 63];
    }
    // A 1-byte tail gives 2 characters plus "==", and a 2-byte tail gives 3 characters plus "=".
    const std::size_t resto = bytes.size() - i;
    if (resto > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (resto == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlfabeto[(v >> 18) & 63];
        out += kAlfabeto[(v >> 12) & 63];
        out += resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Rejects a length that is not a multiple of 4, any character outside the alphabet, and any '='
// outside the last group's last two positions or followed by another character. Each group of four
// yields 3, 2 or 1 bytes for 0, 1 or 2 pads.
std::optional<std::string> deBase64(std::string_view texto) {
    if (texto.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < texto.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = texto[i + j];
            unsigned d = 0;
            if (c == '=') {
                if (i + 4 != texto.size() || j < 2) return std::nullopt;
                ++pad;
            } else {
                if (pad) return std::nullopt;
                const auto p = kAlfabeto.find(c);
                if (p == std::string_view::npos) return std::nullopt;
                d = static_cast<unsigned>(p);
            }
            // A pad adds zero bits, so every group still fills 24 bits before its bytes are taken
            // out.
            v = (v << 6) | d;
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

std::string chaveDaSenha() { return rt::nameText("V_CRIPTOGRAFIA_SENHA_SITE_KORVO"); }

// Updates V_SENHA_SITE_KORVO when the global exists and declares it otherwise, so loading a stored
// password works either way.
void definirSenha(const std::string& senha) {
    if (rt::globalExists("V_SENHA_SITE_KORVO")) rt::setName("V_SENHA_SITE_KORVO", rt::Value(senha));
    else rt::declareGlobal("V_SENHA_SITE_KORVO", rt::Value(senha));
}

// Writes the stored form of the current site password into the first row
// of CG1 (selected), in a transaction.
void gravarSenhaPadrao() {
    const auto cifrada = senhaCifradaParaC153(rt::nameText("V_SENHA_SITE_KORVO"), chaveDaSenha());
    if (!cifrada) return;  // too long for the field: kept in memory only
    // Works on whatever area is selected, which callers set to CG1. A table with no rows gets
    // nothing.
    rt::dbGoTop();
    if (rt::isEof()) return;
    // The transaction calls run only when SR_GETCNN(0) returns a connection; otherwise the field
    // is written with no transaction around it.
    const bool comConexao = SR_GETCNN(0) != nullptr;
    if (comConexao) SR_BEGINTRANSACTION();
    const auto falha = rt::protect([&] {
        // Spins until G_EM_USO returns false before writing the field.
        while (G_EM_USO()) {}
        rt::fieldPutByName("C153", rt::Value(*cifrada));
        G_DESTRAVA();
        rt::dbCommit();
        // Like a password too long for the field, one the database would
        // not keep stays in memory only.
        if (comConexao) (void)SR_COMMITTRANSACTION();
    });
    // A failure inside the protected block rolls back, and the transaction is ended in both
    // outcomes.
    if (falha && comConexao) SR_ROLLBACKTRANSACTION();
    if (comConexao) SR_ENDTRANSACTION();
}

bool temCampo(std::string_view campo) {
    rt::AreaSelect sel{"CG1"};
    return sel.ok() && rt::fieldPos(campo) > 0;
}

}  // namespace

std::optional<std::string> senhaCifradaParaC153(std::string_view senha, std::string_view chave) {
    const std::string limpa(rt::ALLTRIM(senha));
    // The 15-character limit is checked on the trimmed text, so surrounding blanks do not count
    // against it.
    if (limpa.size() > kMaiorSenhaGuardada) return std::nullopt;
    return rt::PADR(paraBase64(rt::legacyCipher(limpa, chave)), static_cast<std::int64_t>(kLarguraC153));
}

std::optional<std::string> senhaDeC153(std::string_view campo, std::string_view chave) {
    // Trimming strips the column's blank padding, which the alphabet would otherwise reject. A
    // blank or malformed field yields nullopt.
    const auto bytes = deBase64(rt::ALLTRIM(campo));
    if (!bytes) return std::nullopt;
    return rt::legacyCipher(*bytes, chave);
}

void SENHA_DO_SITE() {
    RT_ROUTINE("SENHA_DO_SITE");
    rt::WorkAreas& areas = rt::workAreas();
    const int anterior = areas.current();
    const bool abriu = G_BD_ABRE("CG1");
    // When CG1 has no work area after the open attempt, the previous area is selected again and
    // nothing else happens.
    if (!areas.byAlias("CG1")) {
        areas.select(anterior);
        return;
    }
    if (!temCampo("C153")) {
        // Only a result of "S" from adding C153 leads to storing the in-memory password in the new
        // field.
        if (TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE("CG1", "m326", "C153", "C", static_cast<int>(kLarguraC153), 0) ==
            "S") {
            rt::AreaSelect sel{"CG1"};
            if (sel.ok()) gravarSenhaPadrao();
        }
    } else {
        rt::AreaSelect sel{"CG1"};
        rt::dbGoTop();
        if (!rt::isEof()) {
            const rt::Value v = rt::fieldGetByName("C153");
            // A non-string field value counts as blank, which leads to storing the default.
            const std::string guardada = v.isString() ? std::string(rt::ALLTRIM(v.str())) : std::string();
            if (guardada.empty()) {
                gravarSenhaPadrao();
            } else if (auto senha = senhaDeC153(guardada, chaveDaSenha())) {
                definirSenha(*senha);
            }
        }
    }
    // C154 and C155 are added after the password step, whatever its outcome.
    if (!temCampo("C154")) TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE("CG1", "m326", "C154", "C", 10, 0);
    if (!temCampo("C155")) TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE("CG1", "m326", "C155", "C", 1, 0);
    // Hands A1_BD_CLOS_ the result that G_BD_ABRE gave at the start.
    A1_BD_CLOS_("CG1", rt::Value(abriu));
    areas.select(anterior);
}

}  // namespace rvz
