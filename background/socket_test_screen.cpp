// The operator's test screen of the request channel (see socket_samples.h).
#include <algorithm>
#include <span>
#include <vector>

#include "background/gate.h"
#include "background/socket_channel.h"
#include "background/socket_samples.h"
#include "background/socket_support.h"
#include "runtime/clock.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/socket.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

using rt::Value;

// Globals filled by SOCKET_ENVIAR_VARIAVEIS: the menu array, then the last IP and port used.
constexpr std::string_view kMenu = "V_SOCKET_ENVIAR_MENU";
constexpr std::string_view kIp = "V_SOCKET_ENVIAR_IP";
constexpr std::string_view kPorta = "V_SOCKET_ENVIAR_PORTA";

constexpr std::string_view kOutras = " O. Outras Opcoes ";
constexpr std::string_view kConfirmaSair = "Confirma Sair";
constexpr std::string_view kSemMenu = "Nao tem menu para esta opcao";
constexpr std::string_view kPromptIp = "IP.....:";
constexpr std::string_view kPromptPorta = "Porta..:";
constexpr std::string_view kPromptComando = "Comando";
constexpr std::string_view kOk = "OK";
constexpr std::string_view kNao = "NAO";
constexpr std::string_view kDesligado = "Servidor de Socket Desligado";
constexpr std::string_view kAindaLigado = "Servidor de Socket Ainda Nao Desligou";
constexpr std::string_view kAceita = "Rotina Aceita ";
constexpr std::string_view kNaoAceita = "Rotina NAO Aceita";
constexpr std::string_view kRepassado = "OK Rotina Repassado ao Supervisor";

// Width of the command field and of its picture.
constexpr int kComandoLargura = 70;
// Probes after the shutdown request, one second apart, so the wait is about 10 s.
constexpr int kSondagens = 10;
// Time limit for each line exchange the screen makes.
constexpr int kTrocaMs = 5000;
// The entry whose command is prefilled and whose reply is judged as accepted or not accepted.
constexpr int kEntradaRotina = 6;

std::string text(const Value& v) { return v.isString() ? v.str() : std::string(); }

// The command table's rows {code, description, reply, menu text}.
Value comandos() { return SOCKET_ESPERAR_PROCESSA_RECEBIDO(Value(), "A", 0, ""); }

void avisar(std::string_view message) {
    // Without ALERTA nothing is shown, but callers still return the message.
    if (!rt::routineExists("ALERTA")) return;
    Value args[] = {Value(std::string(message))};
    rt::callRoutine("ALERTA", args);
}

bool confirmar(std::string_view question) {
    // A missing G_CONF counts as yes, so Esc leaves the menu at once.
    if (!rt::routineExists("G_CONF")) return true;
    Value args[] = {Value(std::string(question))};
    const Value r = rt::callRoutine("G_CONF", args);
    return r.isLogical() && r.logical();
}

// The prompts of an entry in a box; false when the operator left with Esc.
bool perguntar(bool comComando, std::string& ip, int& porta, std::string& comando) {
    rt::Screen& s = rt::screen();
    // The box spans rows 10 to 13, or to row 14 when the command prompt is added.
    const int top = 10, bottom = comComando ? 14 : 13;
    // The covered region is saved and restored before returning, on Esc as well.
    const auto saved = s.save(top, 0, bottom, s.maxCol());
    s.clearRect(top, 0, bottom, s.maxCol());
    s.box(top, 0, bottom, s.maxCol(), rt::BoxStyle::Single);
    s.say(top + 1, 2, kPromptIp);
    s.say(top + 2, 2, kPromptPorta);
    std::vector<rt::GetField> fields(2);
    fields[0].row = top + 1;
    // The field starts one space after the prompt: 2 + 8 + 1 = 11. The port field uses the same
    // column.
    fields[0].col = 2 + static_cast<int>(kPromptIp.size()) + 1;
    // Padded to 30 so the field shows its full width; the value is trimmed again after the read.
    fields[0].value = Value(rt::PADR(ip, 30));
    fields[0].picture = std::string(30, 'X');
    fields[1].row = top + 2;
    fields[1].col = fields[0].col;
    fields[1].value = Value(porta);
    fields[1].picture = "999999";
    if (comComando) {
        s.say(top + 3, 2, kPromptComando);
        rt::GetField c;
        c.row = top + 3;
        c.col = 2 + static_cast<int>(kPromptComando.size()) + 1;
        c.value = Value(rt::PADR(comando, kComandoLargura));
        c.picture = std::string(kComandoLargura, 'X');
        fields.push_back(std::move(c));
    }
    const rt::ReadResult r = rt::readModal(fields);
    s.restore(saved);
    if (r.escaped) return false;
    ip = rt::ALLTRIM(text(fields[0].value));
    // A non-numeric port reads back as 0.
    porta = fields[1].value.isNumber() ? static_cast<int>(fields[1].value.num()) : 0;
    if (comComando) comando = rt::ALLTRIM(text(fields[2].value));
    return true;
}

std::string desligar(const std::string& ip, int porta) {
    // The reply to "000002" is ignored. The port is then probed: the first probe that finds it
    // closed returns kDesligado, and after 10 failed probes kAindaLigado is returned.
    socketsup::trocarLinha(ip, porta, "000002", kTrocaMs);
    for (int i = 0; i < kSondagens; ++i) {
        if (!SOCKET_NA_PORTA_IP(porta, ip)) return std::string(kDesligado);
        rt::clock().sleepMs(1000);
    }
    return std::string(kAindaLigado);
}

}  // namespace

void SOCKET_ENVIAR_VARIAVEIS() {
    const Value rows = comandos();
    std::vector<std::string> texts;
    // Column 4 (index 3) of each command row is its menu text.
    for (std::size_t i = 0; i < rows.size(); ++i) texts.push_back(text(rows.at(i).at(3)));
    std::size_t largura = 0;
    for (const auto& t : texts) largura = std::max(largura, t.size());
    rt::Array menu;
    // Each text is padded to the longest length + 1, so texts of 5 and 8 characters both become 9.
    for (const auto& t : texts) menu.push_back(Value(rt::PADR(t, largura + 1)));
    // Appended after the command rows, so its position is rows + 1, and SOCKET_ENVIAR_EXECUTAR
    // answers kSemMenu for it.
    menu.push_back(Value(std::string(kOutras)));
    rt::declareGlobal(kMenu, Value::array(std::move(menu)));
    rt::declareGlobal(kIp, std::string(kSocketEnderecoPadrao));
    rt::declareGlobal(kPorta, socketsup::emWindows() ? kSocketPortaSupervisorWindows : kSocketPortaSupervisorLinux);
}

int SOCKET_ENVIAR_MENU(int pos) {
    // Builds the menu on first use when the global does not exist yet.
    if (!rt::globalExists(kMenu)) SOCKET_ENVIAR_VARIAVEIS();
    const Value menu = rt::getName(kMenu);
    const int entries = static_cast<int>(menu.size());
    if (entries == 0) return 0;
    // The start position is clamped: 0 becomes 1, and anything past the end becomes the last
    // entry.
    pos = std::clamp(pos, 1, entries);
    int width = 0;
    for (int i = 0; i < entries; ++i) width = std::max(width, static_cast<int>(text(menu.at(i)).size()));
    rt::Screen& s = rt::screen();
    const std::string oldColour = s.colorText();
    for (;;) {
        s.setColor(rt::nameText("VCOR_STATUS"));
        // The box is entries + 2 rows by width + 3 columns. The current entry is marked with ">",
        // and the other entries with a space.
        s.box(0, 0, entries + 1, width + 2, rt::BoxStyle::Single);
        for (int i = 1; i <= entries; ++i)
            s.say(i, 1, (i == pos ? ">" : " ") + rt::PADR(text(menu.at(i - 1)), static_cast<std::size_t>(width)));
        s.setColor(oldColour);
        const int k = rt::inkey(0);
        // A key code of 0 leaves without asking; Esc leaves only when confirmed, otherwise the
        // loop redraws.
        if (k == rt::key::Esc || k == 0) {
            if (k == 0 || confirmar(kConfirmaSair)) return 0;
        } else if (k == rt::key::Up) {
            // Up from the first entry wraps to the last, and Down from the last wraps to the
            // first.
            pos = pos > 1 ? pos - 1 : entries;
        } else if (k == rt::key::Down) {
            pos = pos < entries ? pos + 1 : 1;
        } else if (k == rt::key::Enter) {
            return pos;
        }
    }
}

std::string SOCKET_ENVIAR_EXECUTAR(int entry) {
    if (!rt::globalExists(kMenu)) SOCKET_ENVIAR_VARIAVEIS();
    const Value rows = comandos();
    if (entry < 1 || entry > static_cast<int>(rows.size())) {
        avisar(kSemMenu);
        return std::string(kSemMenu);
    }
    // The row's first column is the code, which is sent in front of the command.
    const std::string codigo = text(rows.at(static_cast<std::size_t>(entry - 1)).at(0));
    std::string ip = rt::nameText(kIp);
    int porta = static_cast<int>(rt::nameNumber(kPorta));
    // Entry 6 starts with the test request text; every other entry starts with an empty command.
    std::string comando = entry == kEntradaRotina ? std::string(kSocketPedidoDeTeste) : std::string();
    // Entries 1 and 2 ask only for IP and port. Leaving with Esc returns "" and shows nothing.
    if (!perguntar(entry > 2, ip, porta, comando)) return {};
    // The answers are stored back, so the next entry's prompts start with them.
    rt::setName(kIp, ip);
    rt::setName(kPorta, porta);

    std::string shown;
    if (entry == 1) {
        shown = SOCKET_NA_PORTA_IP(porta, ip) ? kOk : kNao;
    } else if (entry == 2) {
        shown = desligar(ip, porta);
    } else {
        // Sends code + command. With no connection the reply is nullopt; a listener that answers
        // nothing gives "".
        const auto reply = socketsup::trocarLinha(ip, porta, codigo + comando, kTrocaMs);
        // Entry 6 is accepted only when the reply equals kRepassado exactly. No connection or any
        // other reply gives kNaoAceita, while the other entries show the reply or "NAO".
        if (entry == kEntradaRotina) shown = reply && *reply == kRepassado ? kAceita : kNaoAceita;
        else shown = reply ? *reply : std::string(kNao);
    }
    avisar(shown);
    return shown;
}

bool SOCKET_ENVIAR_OPCOES() {
    // The gate is checked before the screen is touched.
    if (BACKGROUND_NAO_RODAR()) return false;
    // The globals are rebuilt on every call, so IP and port go back to their defaults each time
    // the screen opens.
    SOCKET_ENVIAR_VARIAVEIS();
    rt::Screen& s = rt::screen();
    // The whole screen is saved before clearing and restored when the menu is left.
    const auto saved = s.saveAll();
    s.clear();
    // `pos` carries the last entry chosen, so the menu reopens there.
    for (int pos = 1;;) {
        pos = SOCKET_ENVIAR_MENU(pos);
        if (pos == 0) break;
        SOCKET_ENVIAR_EXECUTAR(pos);
    }
    s.restore(saved);
    return true;
}

void registerSocketTestScreenRoutines() {
    using A = std::span<Value>;
    auto number = [](A a, std::size_t i, int deflt) {
        // Missing arguments take the default: SOCKET_ENVIAR_MENU gets 1, and
        // SOCKET_ENVIAR_EXECUTAR gets 0, which reports kSemMenu.
        return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].num()) : deflt;
    };
    rt::registerRoutine("SOCKET_ENVIAR_VARIAVEIS", [](A) {
        SOCKET_ENVIAR_VARIAVEIS();
        return Value();
    });
    rt::registerRoutine("SOCKET_ENVIAR_OPCOES", [](A) { return Value(SOCKET_ENVIAR_OPCOES()); });
    rt::registerRoutine("SOCKET_ENVIAR_MENU", [=](A a) { return Value(SOCKET_ENVIAR_MENU(number(a, 0, 1))); });
    rt::registerRoutine("SOCKET_ENVIAR_EXECUTAR", [=](A a) { return Value(SOCKET_ENVIAR_EXECUTAR(number(a, 0, 0))); });
}

}  // namespace rvz
