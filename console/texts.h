#pragma once
// The toolkit's own texts: help bars, the question suffix, defaults of the
// colour settings.  Kept together so a wording change happens in one place.
#include <string_view>

namespace rvz::texts {

inline constexpr std::string_view kConfSuffix = " ? (S/N)";

// G_BARHLP bars by number.
inline constexpr std::string_view kBar1 = "ESC-Volta       Alt_F-Ajuda       F2-Tabelas";
inline constexpr std::string_view kBar11 = "ESC-Volta       Alt_F-Ajuda       F2-Tabelas      Page_Down-Finaliza";
inline constexpr std::string_view kBar2 = "ESC-Volta       Alterar       Excluir";
inline constexpr std::string_view kBar3 = "ESC-Volta        Grava";
inline constexpr std::string_view kBar4 = "Aguarde, Processando ...";
inline constexpr std::string_view kBar5 = " ";
inline constexpr std::string_view kBar6 = "Digite qualquer tecla para continuar";

// The colours the console program's start-up gives the four settings; used
// while a setting is not declared yet.
inline constexpr std::string_view kPadrao = "w+/b,w+/3";
inline constexpr std::string_view kMenu = "w+/3,w+/n";
inline constexpr std::string_view kFmenu = "w+/n";
inline constexpr std::string_view kStatus = "w+/3";

}  // namespace rvz::texts
