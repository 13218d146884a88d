// Help requests between background programs: no protocol is defined for
// them in this system, so they do nothing and answer as a program without
// help partners would.
#include "background/supext_supervisor.h"

namespace rvz {

void BACKGROUND__AJUDA__PEDIR() {}
void BACKGROUND__AJUDA__FINALIZAR() {}
bool BACKGROUND__AJUDA__CHECAR() { return true; }
void BACKGROUND__AJUDA__RESOLVER() {}
bool BACKGROUND__AJUDA__TABELA() { return true; }
bool BACKGROUND__AJUDA__PODE_EXECUTAR_A_ACAO() { return false; }

}  // namespace rvz
