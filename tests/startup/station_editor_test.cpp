// The station settings editor: field checks, the server choice, the names
// its choice fields show, and a save whose database test fails (nothing is
// written, the screen stays).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/console_fixture.h"
#include "runtime/names.h"
#include "startup/globals.h"
#include "startup/station_editor.h"
#include "startup_test_support.h"

namespace rvz {
namespace {

StationEditorFields station() {
    StationEditorFields f;
    f.servidorOuEstacao = "E";
    f.ipServidor = "10.0.0.1";
    f.compartilhamento = "korvo";
    f.dirServidor = "/srv/korvo";
    f.host = "127.0.0.1:1";
    f.usuario = "u";
    f.senha = "p";
    f.database = "korvo";
    return f;
}

TEST(StationEditor, FieldChecks) {
    struct Case {
        const char* campo;
        void (*change)(StationEditorFields&);
        bool valid;
    };
    const Case cases[] = {
        {"TIPO", [](StationEditorFields& f) { f.tipo = "M"; }, true},
        {"TIPO", [](StationEditorFields& f) { f.tipo = "p"; }, false},
        {"HOST", [](StationEditorFields& f) { f.host = "   "; }, false},
        {"SENHA", [](StationEditorFields& f) { f.senha = ""; }, false},
        {"SERVIDOR", [](StationEditorFields& f) { f.servidorOuEstacao = "X"; }, false},
        {"COMPART", [](StationEditorFields& f) { f.compartilhamento = ""; }, false},  // required on a station
        {"ATUALIZACAO", [](StationEditorFields& f) { f.atualizacao = "Z"; }, false},
        {"ATUALIZACAO", [](StationEditorFields& f) { f.atualizacao = "M"; }, true},
        {"DIRETORIO", [](StationEditorFields& f) { f.diretorio = ""; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.campo);
        StationEditorFields f = station();
        c.change(f);
        EXPECT_EQ(KORVO_INI__CONSITE_CAMPOS(c.campo, f), c.valid);
    }
}

TEST(StationEditor, ChoosingServerResetsTheNetworkFields) {
    StationEditorFields f = station();
    f.servidorOuEstacao = "S";
    f.letraMapeamento = "Z";
    f.atualizacao = "M";
    ASSERT_TRUE(KORVO_INI__CON_ESTACAO_SERVIDOR(f));
    EXPECT_EQ(f.ipServidor, std::string(15, ' '));
    EXPECT_EQ(f.letraMapeamento, "N");
    EXPECT_EQ(f.manterMapeamento, "S");
    EXPECT_EQ(f.compartilhamento, std::string(40, ' '));
    EXPECT_EQ(f.dirServidor, std::string(40, ' '));
    EXPECT_EQ(f.atualizacao, "A");
    EXPECT_EQ(f.atualRaruzizu, "S");
    EXPECT_TRUE(KORVO_INI__CONSITE_CAMPOS("COMPART", f)) << "taken as it is on the server";
}

// Beside each choice field the name of the letter it holds, as the
// operator changes it.
class StationEditorScreen : public testing::ConsoleTest {};

TEST_F(StationEditorScreen, NamesTheChoices) {
    rt::declareGlobal("VBARRALINUX", "/");
    testing::ScreenAtKeyWait seen;
    // Folder as it is, a station, the network fields, manual updates, then
    // MySQL; the screen is left with Esc.
    keys("{ENTER}E1{ENTER}{ENTER}{ENTER}x{ENTER}y{ENTER}M{ENTER}M{ESC}");
    EXPECT_FALSE(KORVO_INI__LER_CAMPOS("I"));
    ASSERT_GE(seen.dumps().size(), 2u);
    // What stands right of a field's label: the entry and then its name.
    auto beside = [](const std::string& screen, std::string_view label) {
        std::istringstream lines(screen);
        for (std::string line; std::getline(lines, line);)
            if (line.size() >= 2 + label.size() && line.compare(2, label.size(), label) == 0) {
                line.resize(14 + label.size(), ' ');
                return line.substr(3 + label.size(), 11);
            }
        return std::string("no such field");
    };
    const std::string& first = seen.dumps().front();
    EXPECT_EQ(beside(first, "Servidor/Estacao..........:"), "S  Servidor");
    EXPECT_EQ(beside(first, "Atualizar Executaveis da Estacao (Automaticamente/Manual).:"), "A  Auto.   ");
    EXPECT_EQ(beside(first, "(P-Postgresql / M-MySql)....:"), "P  Postgres");
    const std::string& last = seen.dumps().back();
    EXPECT_EQ(beside(last, "Servidor/Estacao..........:"), "E  Estacao ");
    EXPECT_EQ(beside(last, "Atualizar Executaveis da Estacao (Automaticamente/Manual).:"), "M  Manu.   ");
    EXPECT_EQ(beside(last, "(P-Postgresql / M-MySql)....:"), "M  MySql   ");
}

// The password shows as one "*" per character, while it is typed and when
// the screen comes back with it after the database refused the values.
TEST_F(StationEditorScreen, ThePasswordNeverShowsInClear) {
    rvz::testing::TempCwd cwd;
    rvz::testing::MessageRecorder rec;
    rt::clearGlobals();
    globals::declareErrorAndConnectionState();
    rt::declareGlobal("VBARRALINUX", "/");
    testing::ScreenAtKeyWait seen;
    // A server (the network fields are skipped), PostgreSQL on a port where
    // nothing listens; the save fails and the screen is shown again.
    keys("{ENTER}{ENTER}{ENTER}127.0.0.1:1{ENTER}u{ENTER}segredo{ENTER}korvo{ENTER}{ESC}");
    EXPECT_FALSE(KORVO_INI__LER_CAMPOS("I"));
    ASSERT_EQ(rec.alerts.size(), 1u) << "the values were tested and refused";

    const std::string label = "Senha do Usuario do B.D.....:";
    auto field = [&label](const std::string& screen) {
        std::istringstream lines(screen);
        for (std::string line; std::getline(lines, line);)
            if (line.size() >= 2 + label.size() && line.compare(2, label.size(), label) == 0) {
                line.resize(23 + label.size(), ' ');
                return line.substr(3 + label.size(), 20);
            }
        return std::string("no such field");
    };
    std::vector<std::string> shown;
    for (const std::string& d : seen.dumps()) {
        EXPECT_EQ(d.find("segredo"), std::string::npos) << d;
        shown.push_back(field(d));
        EXPECT_EQ(shown.back().find_first_not_of("* "), std::string::npos) << shown.back();
    }
    const std::string typedThree = "***" + std::string(17, ' ');
    EXPECT_NE(std::find(shown.begin(), shown.end(), typedThree), shown.end());
    EXPECT_EQ(shown.back(), "*******" + std::string(13, ' ')) << "shown again after the refusal";
    rt::clearGlobals();
}

// A password typed over the one the screen came back with replaces it
// whole: the stars show as many characters as were typed.
TEST_F(StationEditorScreen, APasswordTypedOverTheLastOneReplacesItWhole) {
    rvz::testing::TempCwd cwd;
    rvz::testing::MessageRecorder rec;
    rt::clearGlobals();
    globals::declareErrorAndConnectionState();
    rt::declareGlobal("VBARRALINUX", "/");
    testing::ScreenAtKeyWait seen;
    const std::string first = "{ENTER}{ENTER}{ENTER}127.0.0.1:1{ENTER}u{ENTER}segredo{ENTER}korvo{ENTER}";
    const std::string again = "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}ab{ENTER}{ENTER}";
    keys(first + again + "{ESC}");
    EXPECT_FALSE(KORVO_INI__LER_CAMPOS("I"));
    ASSERT_EQ(rec.alerts.size(), 2u) << "both tries were tested and refused";
    ASSERT_FALSE(seen.dumps().empty());
    const std::string label = "Senha do Usuario do B.D.....: ";
    const std::string& last = seen.dumps().back();
    const std::size_t at = last.find(label);
    ASSERT_NE(at, std::string::npos) << last;
    // A dump's line ends at its last character written.
    std::string shown = last.substr(at + label.size(), last.find('\n', at) - at - label.size());
    shown.resize(20, ' ');
    EXPECT_EQ(shown, "**" + std::string(18, ' ')) << last;
    rt::clearGlobals();
}

TEST(StationEditor, RejectedDatabaseValuesWriteNothing) {
    rvz::testing::TempCwd cwd;
    rvz::testing::MessageRecorder rec;
    rt::clearGlobals();
    globals::declareErrorAndConnectionState();
    rt::declareGlobal("VBARRALINUX", "/");
    StationEditorFields f = station();
    EXPECT_FALSE(KORVO_INI__GR_LER_CAMPOS("I", f));
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].rfind("Erro ao Conectar a Database no Banco de Dados", 0), 0u);
    EXPECT_EQ(rec.alerts[0].find("\"p\""), std::string::npos) << "the password is not shown";
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "korvo.ini"));
    EXPECT_EQ(f.dirServidor, "/srv/korvo/");
    rt::clearGlobals();
}

}  // namespace
}  // namespace rvz
