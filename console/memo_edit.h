#pragma once
// The memo viewer and editor: a long text in a framed window, optionally
// editable, kept only after an explicit confirmation.
#include <string>
#include <string_view>

namespace rvz {

// The console's multi-line text editor on (top, left)-(bottom, right).
// Arrows, Home/End, PgUp/PgDn move; in editing mode characters type in,
// Enter splits the line, Backspace/Del delete.  Ctrl-W ends keeping the
// text, Esc ends dropping it.  Lines are joined with CR LF; an unchanged
// text comes back exactly as given.
struct EdicaoDeTexto {
    std::string texto;
    bool saiuComEsc = false;
};
EdicaoDeTexto editarTexto(std::string_view texto, int top, int left, int bottom, int right, bool editar);

// Shows WCAMPOMEMO in a double frame over the editing area; with WEDITAR
// it may be edited.  Unless left with Esc, "Confirma esta Descricao" is
// asked; "S" stores the text back and answers true.  WTITULOABAIXO "S"
// puts the title above the frame's text area with a rule under it.
bool G_MEMOEDIT(std::string& WCAMPOMEMO, std::string_view WTITULO, int WLINHAINICIO, int WCOLUNAINICIO, int WLINHAFINAL,
                int WCOLUNAFINAL, bool WEDITAR, std::string_view WTITULORODAPE = {},
                std::string_view WTITULOABAIXO = "N");

// Main-window set-up of the console: sets V_BOTOES_TELA_INICIAL_ATIVADOS,
// V_MODULOS_DENTRO_DA_TELA_DE_VENDAS and V_FUNCIONAR_NO_ENTER_DO_GRID_WINDOW;
// draws nothing.
void BTN_MENU_SHOW();

}  // namespace rvz
