#pragma once
// The set-up the executable-update server tests share: a scratch database
// and folder of the test's own, tables opened by alias with the record-lock
// and executable-update routines, the main connection, and the zip key that
// enciphers the executables' values in CG.
#include <gtest/gtest.h>

#include <string>

#include "common/server_fixture.h"
#include "runtime/names.h"
#include "services/record_lock.h"
#include "update/exe_update.h"

namespace rvz::testing {

class ExeServerTest : public ConsoleServerTest {
protected:
    // Called by the derived SetUp once the session is ready; the derived
    // SetUp returns when it failed fatally.
    void prepare(const std::string& folderStem, const std::string& zipKey) {
        useScratchDatabase();
        if (HasFatalFailure()) return;
        openTablesByAlias();
        registerRecordLockRoutines();
        registerExeUpdateRoutines();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
        rt::declareGlobal("V_SENHA_DO_ZIP", zipKey);
        enterScratchFolder(folderStem);
    }
};

}  // namespace rvz::testing
