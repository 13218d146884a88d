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
#include "common/test_files.h"
#include "dbadmin/export_copy.h"
#include "runtime/names.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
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

    // A connection of its own for the export (victim_), made the active
    // one, so that the test may end its sessions while the main connection
    // looks on.
    void openVictim() {
        victim_ = connect();
        ASSERT_GT(victim_, 0);
        rt::setName("NCNN", victim_);
        SR_SETACTIVECONNECTION(victim_);
    }
    // The work areas closed and the main connection the active one again.
    void backToMain() {
        rt::workAreas().closeAll();
        if (main_ > 0) {
            rt::setName("NCNN", main_);
            SR_SETACTIVECONNECTION(main_);
        }
    }

    // The run's sqlerror.log in the scratch folder ("" when none was written).
    std::string sqlErrorLog() const { return readFile(scratchFolder() / "sqlerror.log"); }

    // Batches of `rows` over `lanes` load sessions (PostgreSQL), and even
    // small tables with their indexes left for after the rows and built
    // over several sessions.
    static ExportCopyOptions batches(int rows, int lanes = 1) {
        ExportCopyOptions o;
        o.batchRows = rows;
        o.loadDataBatchRows = rows;
        o.deferIndexRows = 0;
        o.parallelIndexRows = 0;
        o.loadSessions = lanes;
        o.parallelLoadRows = 0;
        return o;
    }

    // A column as text, cast by the server itself (no double on the way).
    std::vector<std::string> columnText(const std::string& table, const std::string& column) {
        const std::string cast = isPg() ? column + "::text" : "CAST(" + column + " AS CHAR)";
        return joinedRows("SELECT " + cast + " FROM " + table + " ORDER BY sr_recno");
    }

    int victim_ = 0;
};

}  // namespace rvz::testing
