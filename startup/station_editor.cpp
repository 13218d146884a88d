// The station settings editor: fields, checks and the save step.
#include "startup/station_editor.h"

#include <array>
#include <vector>

#include "dbaccess/connections.h"
#include "runtime/error.h"
#include "runtime/getread.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "services/by_name.h"
#include "sqldriver/sqlconnection.h"
#include "startup/station_file.h"

namespace rvz {
namespace {

constexpr std::string_view kTitle = "Dados de Acesso ao Korvo - ";
constexpr std::string_view kConfirm = "Confirma os Dados";
constexpr std::string_view kConnectError = "Erro ao Conectar a Database no Banco de Dados";
constexpr std::string_view kWritten = "Arquivo de Configuracao foi GERADO !!!, entre novamente no sistema";
constexpr std::string_view kNotWritten = "Nao Gravou";

// Trimmed, so a padded "S " still counts as server.
bool isServer(const StationEditorFields& f) { return rt::trimBlanks(f.servidorOuEstacao) == "S"; }

// Trims the folder and appends VBARRALINUX, or "/" when that is empty. "/dados  " becomes
// "/dados/", and an empty folder stays empty.
std::string withSeparator(std::string dir) {
    dir = rt::trimBlanks(dir);
    std::string sep = rt::nameText("VBARRALINUX");
    if (sep.empty()) sep = "/";
    if (!dir.empty() && dir.substr(dir.size() - 1) != sep) dir += sep;
    return dir;
}

// One row of the screen: label, where the value lives, its width.
struct Row {
    std::string_view campo;
    std::string_view label;
    // Pointer to member, so one loop can both fill the entry and write the edited value back.
    std::string StationEditorFields::*value;
    int width;
};

// Built once. The order sets the screen rows from row 3 down, and it must match the gets built
// from it, because values are copied back by index.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {"DIRETORIO", "Pasta Local ->", &StationEditorFields::diretorio, 40},
        {"SERVIDOR", "Servidor/Estacao..........:", &StationEditorFields::servidorOuEstacao, 1},
        {"IP", "Ip do Servidor............:", &StationEditorFields::ipServidor, 15},
        {"LETRA", "Letra do Mapeamento.......:", &StationEditorFields::letraMapeamento, 1},
        {"MANTER", "Manter o Mapeamento? S/N..:", &StationEditorFields::manterMapeamento, 1},
        {"COMPART", "Nome do Compartilhamento..:", &StationEditorFields::compartilhamento, 40},
        {"DIRSERV", "Diretorio Servidor.:", &StationEditorFields::dirServidor, 40},
        {"ATUALIZACAO",
         "Atualizar Executaveis da Estacao (Automaticamente/Manual).:", &StationEditorFields::atualizacao, 1},
        {"RARUZIZU", "Atualizar raruzizu.exe ? S/N.:", &StationEditorFields::atualRaruzizu, 1},
        {"TIPO", "(P-Postgresql / M-MySql)....:", &StationEditorFields::tipo, 1},
        {"HOST", "LocalHost ou IP do Servidor.:", &StationEditorFields::host, 40},
        {"USUARIO", "Usuario do B.D..............:", &StationEditorFields::usuario, 20},
        {"SENHA", "Senha do Usuario do B.D.....:", &StationEditorFields::senha, 20},
        {"DATABASE", "Banco de Dados (DataBase)...:", &StationEditorFields::database, 20},
    };
    return r;
}

// The choice fields show the name of the letter chosen beside the entry.
struct Choice {
    std::string_view campo;
    std::string_view letter;
    std::string_view label;
};
constexpr Choice kChoices[] = {
    {"SERVIDOR", "S", "Servidor"}, {"SERVIDOR", "E", "Estacao"}, {"ATUALIZACAO", "A", "Auto."},
    {"ATUALIZACAO", "M", "Manu."}, {"TIPO", "P", "Postgres"},    {"TIPO", "M", "MySql"},
};
// Labels are padded to this width, so a shorter name such as "Auto." fully overwrites a longer one
// drawn earlier.
constexpr int kChoiceWidth = 8;

bool hasChoices(std::string_view campo) {
    for (const Choice& c : kChoices)
        if (c.campo == campo) return true;
    return false;
}

// The name of the value's letter, blank when it is none of the field's.
void showChoice(const rt::GetField& field) {
    std::string label;
    // Letters are compared after trimming. An unknown letter leaves the label empty, which blanks
    // the area.
    const std::string letter = field.value.isString() ? rt::trimBlanks(field.value.str()) : std::string();
    for (const Choice& c : kChoices)
        if (c.campo == field.name && c.letter == letter) label = c.label;
    label.resize(kChoiceWidth, ' ');
    // Drawn three columns right of the entry's start, just past a one-character field.
    rt::screen().say(field.row, field.col + 3, label);
}

bool oneOf(const std::string& v, std::initializer_list<const char*> set) {
    for (const char* s : set)
        if (v == s) return true;
    return false;
}

}  // namespace

// Choosing "S" overwrites the network fields with blanks of their screen widths and with fixed
// server defaults, then accepts. "E" keeps them as they are, and any other letter is refused.
bool KORVO_INI__CON_ESTACAO_SERVIDOR(StationEditorFields& f) {
    const std::string v = rt::trimBlanks(f.servidorOuEstacao);
    if (v == "S") {
        f.ipServidor = std::string(15, ' ');
        f.letraMapeamento = "N";
        f.manterMapeamento = "S";
        f.compartilhamento = std::string(40, ' ');
        f.dirServidor = std::string(40, ' ');
        f.atualizacao = "A";
        f.atualRaruzizu = "S";
        return true;
    }
    return v == "E";
}

bool KORVO_INI__F2_TIPO_DO_BD(StationEditorFields& f) { return oneOf(rt::trimBlanks(f.tipo), {"P", "M"}); }

// Fields required on both kinds of machine are checked before the server shortcut, so a server
// still needs a host, a user, a password and a database.
bool KORVO_INI__CONSITE_CAMPOS(std::string_view campo, StationEditorFields& f) {
    if (campo == "SERVIDOR") return KORVO_INI__CON_ESTACAO_SERVIDOR(f);
    if (campo == "TIPO") return KORVO_INI__F2_TIPO_DO_BD(f);
    if (campo == "HOST") return !rt::trimBlanks(f.host).empty();
    if (campo == "USUARIO") return !rt::trimBlanks(f.usuario).empty();
    if (campo == "SENHA") return !rt::trimBlanks(f.senha).empty();
    if (campo == "DATABASE") return !rt::trimBlanks(f.database).empty();
    if (campo == "DIRETORIO") return true;
    // The network fields: taken as they are on the server, required on a
    // station.
    if (isServer(f)) return true;
    if (campo == "LETRA") return !rt::trimBlanks(f.letraMapeamento).empty();
    if (campo == "MANTER") return oneOf(rt::trimBlanks(f.manterMapeamento), {"S", "N"});
    if (campo == "ATUALIZACAO") return oneOf(rt::trimBlanks(f.atualizacao), {"A", "M"});
    if (campo == "RARUZIZU") return oneOf(rt::trimBlanks(f.atualRaruzizu), {"S", "N"});
    if (campo == "IP") return !rt::trimBlanks(f.ipServidor).empty();
    if (campo == "COMPART") return !rt::trimBlanks(f.compartilhamento).empty();
    if (campo == "DIRSERV") return !rt::trimBlanks(f.dirServidor).empty();
    return true;
}

bool KORVO_INI__GR_LER_CAMPOS(std::string_view W_TIPO, StationEditorFields& f) {
    RT_ROUTINE("KORVO_INI__GR_LER_CAMPOS");
    // Declining the confirmation returns false, and the caller redraws the form with the values
    // kept.
    if (!by_name::gConf(kConfirm)) return false;
    f.diretorio = withSeparator(f.diretorio);
    f.dirServidor = withSeparator(f.dirServidor);
    // Test the values with a real connection; a failure keeps the screen.
    const int active = SR_GETACTIVECONNECTION();
    const int n = CONECTAR_DATABASE__CONECTAR_BD(rt::trimBlanks(f.tipo), rt::trimBlanks(f.usuario),
                                                 rt::trimBlanks(f.senha), rt::trimBlanks(f.database),
                                                 rt::trimBlanks(f.host), "nCnn", "TESTE_KORVO_INI", "N");
    // A failed test shows the values that were tried and returns false, so the editor loop shows
    // the form again.
    if (n <= 0) {
        by_name::alerta(std::string(kConnectError) + ";;IP = \"" + rt::trimBlanks(f.host) + "\";Database = \"" +
                        rt::trimBlanks(f.database) + "\";Usuario = \"" + rt::trimBlanks(f.usuario) + "\"");
        return false;
    }
    // The test connection is closed before anything is written.
    SR_ENDCONNECTION(n);
    if (active > 0 && SR_GETCNN(active)) SR_SETACTIVECONNECTION(active);

    // Station-file slots are numbered from 1. Fields not on this screen are taken from the current
    // settings names, so saving rewrites them unchanged.
    std::array<std::string, station::kFieldCount> campos{};
    campos[station::kDiretorio - 1] = f.diretorio;
    campos[station::kServidorOuEstacao - 1] = f.servidorOuEstacao;
    campos[station::kIpServidor - 1] = f.ipServidor;
    campos[station::kLetraMapeamento - 1] = f.letraMapeamento;
    campos[station::kCompartilhamento - 1] = f.compartilhamento;
    campos[station::kDirServidor - 1] = f.dirServidor;
    campos[station::kManterMapeamento - 1] = f.manterMapeamento;
    campos[station::kAtualizacao - 1] = f.atualizacao;
    campos[station::kAtualRaruzizu - 1] = f.atualRaruzizu;
    campos[station::kNomeDoPc - 1] = rt::nameText("V_KORVO_INI_NOME_DO_PC");
    campos[station::kCodigoEstacao - 1] = rt::nameText("V_KORVO_INI_CODIGO_ESTACAO");
    campos[station::kAcessoSite - 1] = rt::nameText("V_KORVO_INI_TEM_ACESSO_SITE_KORVO");
    campos[station::kIpFixo - 1] = rt::nameText("V_KORVO_INI_IP_DO_PC_SE_FIXO");
    campos[station::kRotaLinux - 1] = rt::nameText("V_KORVO_INI_ROTA_LINUX");
    const bool ok = KORVO_INI__KORVOINI__ESTACAO__GRAVA(campos, rt::trimBlanks(f.tipo), rt::trimBlanks(f.usuario),
                                                        rt::trimBlanks(f.senha), rt::trimBlanks(f.database),
                                                        rt::trimBlanks(f.host));
    by_name::alerta(ok ? kWritten : kNotWritten);
    // A successful save with "I" ends the program with code 0, in line with the message asking the
    // user to enter again.
    if (ok && W_TIPO == "I") by_name::finalizar(0);
    return ok;
}

bool KORVO_INI__LER_CAMPOS(std::string_view W_TIPO) {
    RT_ROUTINE("KORVO_INI__LER_CAMPOS");
    // Declared outside the loop, so entered values survive each redisplay after a failed check or
    // save.
    StationEditorFields f;
    auto& scr = rt::screen();
    // Restored on both exits: after a successful save and after Escape.
    const auto saved = scr.saveAll();
    const bool dbf = rt::nameText("V_DBF_OU_BD") == "D";
    for (;;) {
        scr.clear();
        scr.say(1, 2, std::string(kTitle) + (dbf ? "\"DBF\"" : "\"Banco de Dados\""));
        std::vector<rt::GetField> gets;
        int row = 3;
        for (const auto& r : rows()) {
            scr.say(row, 2, r.label);
            rt::GetField g;
            g.row = row;
            g.col = 3 + static_cast<int>(r.label.size());
            std::string v = f.*(r.value);
            // Padded to the field width so the entry shows its full length. A longer value is cut
            // to that width.
            v.resize(static_cast<std::size_t>(r.width), ' ');
            g.value = v;
            g.picture = r.width == 1 ? "!" : "";
            g.name = std::string(r.campo);
            g.secret = r.campo == "SENHA";  // the password shows as "*"
            const Row* rp = &r;
            // Writes the typed value into f before checking it, so cross-field checks such as
            // isServer see it at once. rp points into the static rows() vector and stays valid.
            g.valid = [&f, rp](rt::GetField& field) {
                f.*(rp->value) = field.value.str();
                if (hasChoices(rp->campo)) showChoice(field);
                return KORVO_INI__CONSITE_CAMPOS(rp->campo, f);
            };
            // Shows the label for the starting value before any editing.
            if (hasChoices(r.campo)) showChoice(g);
            gets.push_back(std::move(g));
            ++row;
        }
        // On the server the network fields are not asked for.
        for (auto& g : gets)
            if (g.name != "DIRETORIO" && g.name != "SERVIDOR" && g.name != "TIPO" && g.name != "HOST" &&
                g.name != "USUARIO" && g.name != "SENHA" && g.name != "DATABASE")
                g.when = [&f](rt::GetField&) { return !isServer(f); };
        scr.say(row + 1, 2, "[ Continuar ]");
        const rt::ReadResult res = rt::readModal(gets);
        // Escape leaves the loop without saving and returns false.
        if (res.escaped) break;
        // Every value is copied back, since fields that were skipped or never visited did not pass
        // through their valid callback.
        for (std::size_t i = 0; i < gets.size(); ++i) f.*(rows()[i].value) = gets[i].value.str();
        bool valid = true;
        // The whole form is checked again. Any failure redraws it with the entered values kept.
        for (const auto& r : rows()) valid = valid && KORVO_INI__CONSITE_CAMPOS(r.campo, f);
        if (!valid) continue;
        // Only a successful save ends the loop. A refused confirmation, a failed connection or a
        // failed write redraws the form.
        if (KORVO_INI__GR_LER_CAMPOS(W_TIPO, f)) {
            scr.restore(saved);
            return true;
        }
    }
    scr.restore(saved);
    return false;
}

}  // namespace rvz
