#pragma once
// The FTP password of the maker's site, kept enciphered in the first row of
// CG1 (table m326), field C153 (C 20).
//
// C153 holds 20 characters, too few for the run-time's authenticated
// cipher text (33 bytes of overhead), so the field holds the run-time
// cipher's length-keeping scheme under the key V_CRIPTOGRAFIA_SENHA_SITE_KORVO,
// written in base64 so that every byte survives a single-byte database and
// the blank padding of the column.  A password of up to 15 characters fits;
// a longer one is kept in memory only and never stored cut.
#include <optional>
#include <string>
#include <string_view>

namespace rvz {

inline constexpr std::size_t kLarguraC153 = 20;
inline constexpr std::size_t kMaiorSenhaGuardada = 15;

// The stored form of a password (trimmed first), blank-padded to 20;
// nullopt when it does not fit.
std::optional<std::string> senhaCifradaParaC153(std::string_view senha, std::string_view chave);
// The password of a stored value; nullopt when the value is not one.
std::optional<std::string> senhaDeC153(std::string_view campo, std::string_view chave);

// At start-up: opens CG1; adds C153 to m326 when missing and stores the
// default there (the current V_SENHA_SITE_KORVO); stores the default when
// C153 is empty; otherwise deciphers it into V_SENHA_SITE_KORVO.  Adds
// C154 (C 10) and C155 (C 1) when missing.  The work area that was
// selected before is selected again.
void SENHA_DO_SITE();

}  // namespace rvz
