/*
 * Reports whether background work must not run here: true unless either of the two runner names is
 * set to yes.
 */
#include "background/gate.h"

#include "runtime/names.h"

namespace rvz {

bool BACKGROUND_NAO_RODAR() {
    return !(rt::nameIsYes("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO") ||
             rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005"));
}

}  // namespace rvz
