#pragma once
// The console's watch over the server's answers (sqldriver/answer_wait.h):
// a statement the server has not answered for a few seconds puts a notice
// on the status row (how long it has waited, and that ESC gives the
// connection up); ESC then closes the session, the statement fails and
// the action that sent it says the connection is lost.  The row comes back
// as it was when the answer comes.  Keys typed before the notice stay for
// what comes next; keys other than ESC while it shows are dropped.
#include <chrono>
#include <optional>

#include "runtime/screen.h"
#include "sqldriver/answer_wait.h"

namespace rvz {

// How long an answer is awaited before the operator is told.
inline constexpr std::chrono::seconds kAvisoAposEspera{3};

class AvisoDeServidorCalado final : public AnswerWatch {
public:
    explicit AvisoDeServidorCalado(std::chrono::milliseconds aposEspera = kAvisoAposEspera) : apos_(aposEspera) {}
    bool waiting(std::chrono::milliseconds waited) override;
    void waitOver() override;

private:
    std::chrono::milliseconds apos_;
    std::optional<rt::ScreenRegion> linha_;  // the status row the notice covers
    long mostrado_ = -1;                     // the seconds last shown
};

// Installed by MAIN for the interactive run (the unattended runs bound each
// answer instead): every statement the console sends is watched.
void instalarAvisoDeServidorCalado(std::chrono::milliseconds aposEspera = kAvisoAposEspera);

}  // namespace rvz
