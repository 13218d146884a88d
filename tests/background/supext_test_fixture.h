#pragma once
// The set-up both external-supervisor server tests share: the clock on
// 2026-12-12 10:00, a configuration folder of the test's own (the
// supervisor's marker file lives there), the supervisor's tables made on the
// main connection and opened once by alias (which gives them their tags),
// and this PC in the role of the supervisor with empty run and request
// lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "background/supext_supervisor.h"
#include "background/supext_tables.h"
#include "common/scratch_folder.h"
#include "common/server_fixture.h"
#include "dbaccess/open_table.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/names.h"
#include "supext_test_tables.h"

namespace rvz::supext_test {

class SupextServerTest : public testing::ConsoleServerTest {
protected:
    // Called by the derived SetUp once the session is ready (and pointed at
    // a scratch database, when the test wants one).
    void prepare(const std::string& folderStem) {
        startClockAt(2026, 12, 12, 10, 0, 0);
        folder_.emplace(folderStem);
        dir_ = folder_->path();

        openTablesByAlias();
        registerSupextRoutines();
        ASSERT_GT(openMain(), 0);
        db_.usar(main_);
        ASSERT_EQ(db_.criarTodas(), "");
        for (const auto& t : tabelas()) {
            ASSERT_TRUE(G_BD_ABRE(t.alias)) << t.alias;
            A1_BD_CLOS_(t.alias, true);
        }
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
        rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "N");
        rt::setName("VCONFIG", (dir_ / "").string());
        rt::setName("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO", marcador().string());
        rt::setName("V_KORVO_INI_NOME_DO_PC", "PC-TESTE");
        rt::setName("V_KORVO_INI_CODIGO_DO_PC", "");
        rt::setName("V_ARQUIVO_EXECUTAVEL", "korvo002");
        rt::setName("VUSU", "ABC");
        rt::setName("V__BACKGROUND_EXTERNO__AU90_RECNO", 0);
        rt::setName("V__BACKGROUND_EXTERNO__AU92_RECNO", 0);
        rt::setName(supext::kListaExecucoes, rt::Value::array());
        rt::setName(supext::kListaPedidos, rt::Value::array());
    }

    // The supervisor's exclusive-use marker file.
    std::filesystem::path marcador() const { return dir_ / "cfgsupl.sys"; }

    // A stand-in for the suite program that runs a routine.
    std::string standIn(const std::string& body) {
        const std::filesystem::path p = dir_ / ("standin" + std::to_string(++scripts_) + ".sh");
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    }

    Banco db_;
    std::optional<testing::ScratchFolder> folder_;
    std::filesystem::path dir_;  // folder_'s

private:
    int scripts_ = 0;
};

}  // namespace rvz::supext_test
