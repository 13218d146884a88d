/*
 * Shows a status-row notice while the server is slow to answer. The driver polls waiting() with
 * the time waited, and waitOver() ends the wait. The saved row and the last second shown are kept
 * between those calls.
 */
#include "startup/server_wait_notice.h"

#include <string>

#include "console/messages.h"
#include "runtime/keyboard.h"
#include "startup/menu_texts.h"

namespace rvz {

namespace tx = menu_texts;

bool AvisoDeServidorCalado::waiting(std::chrono::milliseconds waited) {
    // Before the threshold the screen and keyboard are left alone, so keys typed early stay
    // queued.
    if (waited < apos_) return true;
    rt::Screen& s = rt::screen();
    if (!linha_) linha_ = s.save(24, 0, 24, 79);
    const long segundos = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(waited).count());
    // The notice is redrawn only when the whole second changes. mostrado_ starts at -1, so the
    // first poll past the threshold always draws.
    if (segundos != mostrado_) {
        mostrado_ = segundos;
        G_MENS(std::string(tx::kServidorNaoResponde) + std::to_string(segundos) +
               std::string(tx::kServidorNaoRespondeFim));
    }
    // A poll of the keyboard (the screen reaches the terminal first): ESC
    // gives the session up, other keys are dropped.
    for (int k = rt::inkey(); k != 0; k = rt::inkey())
        if (k == rt::key::Esc) return false;
    return true;
}

// Resetting mostrado_ and the saved row lets the next slow statement save the row afresh and draw
// at once.
void AvisoDeServidorCalado::waitOver() {
    if (linha_) rt::screen().restore(*linha_);
    linha_.reset();
    mostrado_ = -1;
}

void instalarAvisoDeServidorCalado(std::chrono::milliseconds aposEspera) {
    installAnswerWatch(std::make_shared<AvisoDeServidorCalado>(aposEspera));
}

}  // namespace rvz
