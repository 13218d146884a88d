/*
 * Shows the backup menu in a box and runs the chosen action, looping until Esc, unless the
 * unattended backup flag sends control straight to the unattended backup; the screen is saved
 * before each drawing and restored before the action runs.
 */
#include "dbadmin/backup_menu.h"

#include "console/frames.h"
#include "console/messages.h"
#include "dbadmin/backup.h"
#include "dbadmin/backup_texts.h"
#include "dbadmin/backup_unattended.h"
#include "dbadmin/createdb.h"
#include "dbadmin/restore.h"
#include "runtime/error.h"
#include "runtime/menu.h"
#include "runtime/names.h"
#include "runtime/screen.h"

namespace rvz {

namespace tx = backup_texts;

bool MENU_DE_BACKUP() {
    RT_ROUTINE("MENU_DE_BACKUP");
    // With the flag set, the answer is that of the unattended backup and no screen is drawn.
    if (rt::nameIsYes("W_GERAR_BKP")) return FAZER_BACKUP_SEM_OPERADOR();

    rt::Screen& s = rt::screen();
    int choice = 1;
    while (true) {
        rt::ScreenRegion saved = s.saveAll();
        G_CAIXA(9, 23, 15, 70);
        const std::vector<rt::MenuPrompt> prompts = {{10, 24, std::string(tx::kMenuA), {}},
                                                     {11, 24, std::string(tx::kMenuB), {}},
                                                     {12, 24, std::string(tx::kMenuC), {}},
                                                     {13, 24, std::string(tx::kMenuD), {}},
                                                     {14, 24, std::string(tx::kMenuE), {}}};
        // All five prompts are 44 characters wide and start at column 24, inside the box's columns
        // 23 to 70; the previous answer is handed back to menuTo.
        choice = rt::menuTo(prompts, choice);
        s.restore(saved);
        switch (choice) {
            // 0 is Esc, the only way out of the loop.
            case 0: return true;
            case 1: CRIAR_DATABASE(); break;
            case 2: FAZER_BACKUP(); break;
            case 3: VOLTAR_BACKUP("T"); break;
            case 5: VOLTAR_BACKUP("U"); break;
            default: break;  // D has no action
        }
    }
}

}  // namespace rvz
