#pragma once
// A main connection to one of the test servers, a console, the structure
// routines registered, and the listed suite tables dropped before and after
// each test.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/server_fixture.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz::testing {

class StructureRestDb : public ConsoleServerTest {
protected:
    // Codes ("m806") of the tables a test may leave behind.
    virtual std::vector<std::string> tables() const = 0;

    void SetUp() override {
        ConsoleServerTest::SetUp();
        if (!ready()) return;
        SR_USEDELETEDS(false);
        openTablesByAlias();
        ASSERT_GT(openMain(), 0);
        rt::declareGlobal("V_RET_DADOS_INDICES_DA_TABELA", "N");
        rt::declareGlobal("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001", "N");
        for (const std::string& t : tables()) {
            drop(t + "_dbf");
            dropAtEnd(t + "_dbf");
        }
    }
    // Every row of an alias as the trimmed texts of the listed fields.
    std::vector<std::vector<std::string>> rowsOf(const char* alias, std::initializer_list<const char*> names) {
        std::vector<std::vector<std::string>> out;
        const bool opened = G_BD_ABRE(alias);
        if (!rt::workAreas().select(alias)) return out;
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
            std::vector<std::string> r;
            for (const char* n : names) {
                const rt::Value v = rt::fieldGetByName(n);
                r.push_back(v.isString() ? rt::ALLTRIM(v.str()) : std::string());
            }
            out.push_back(std::move(r));
        }
        A1_BD_CLOS_(alias, rt::Value(opened));
        return out;
    }
    // The table's structure as read back from the server.
    rt::Value structureOf(const std::string& table) {
        rt::Value out;
        const int area = rt::workAreas().freeArea();
        rt::OpenInfo info;
        info.name = table;
        info.alias = "tmp_chk";
        info.driver = kDriverName;
        info.area = area;
        if (rt::workAreas().use(info)) {
            rt::workAreas().select(area);
            out = rt::dbStruct();
            rt::workAreas().close(area);
        }
        return out;
    }
};

}  // namespace rvz::testing
