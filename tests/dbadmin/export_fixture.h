#pragma once
// The set-up the export server tests share: the driver as the export runs
// it (no deleted-row column, fast open, the driver routines the program
// registers at start), tables opened by alias, the main connection, the
// report settings, the tables the test makes dropped before and after, and
// a scratch folder of DBF files as the current folder.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/server_fixture.h"
#include "runtime/names.h"
#include "sqldriver/sqlnames.h"
#include "sqldriver/switches.h"

namespace rvz::testing {

class ExportServerTest : public ConsoleServerTest {
protected:
    // Called by the derived SetUp once the session is ready; the derived
    // SetUp returns when it failed fatally.
    void prepare(const std::string& folderStem, std::initializer_list<const char*> tables) {
        SR_USEDELETEDS(false);
        // The program's start registers them: the next-record callback
        // among them, which an append that is given no number falls back on.
        registerSqlGenRoutines();
        openTablesByAlias();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("VCOR_PADRAO", "w+/b,w+/3");
        rt::declareGlobal("VRELAT", "");
        dropBeforeAndAfter(tables);
        enterScratchFolder(folderStem);
    }

    // A column as text, cast by the server itself (no double on the way).
    std::vector<std::string> columnText(const std::string& table, const std::string& column) {
        const std::string cast = isPg() ? column + "::text" : "CAST(" + column + " AS CHAR)";
        return joinedRows("SELECT " + cast + " FROM " + table + " ORDER BY sr_recno");
    }
};

}  // namespace rvz::testing
