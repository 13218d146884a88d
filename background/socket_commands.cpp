// The command table of the request channel: what a request line's 6-digit
// code asks for and the one-line reply.
#include <cctype>
#include <vector>

#include "background/routine_request.h"
#include "background/socket_channel.h"
#include "runtime/names.h"
#include "runtime/registry.h"

namespace rvz {

namespace {

using rt::Value;

// One table row; tabela hands these four fields out in this same order.
struct Comando {
    const char* codigo;
    const char* descricao;
    const char* resposta;
    const char* menu;
};

constexpr Comando kComandos[] = {
    {"000001", "Ver Se Supervisor Socket Esta Ativo", "OK", "000001. Ver se Socket Server Ativo "},
    {"000002", "Desligar o Servidor de Socket", "Desligou", "000002. Desligar o Socket Server "},
    {"010001", "Enviar Rotina para o Supervisor Interno Nesta Execucao", "Enviado", "010001. Enviar Rotina SupInt "},
    {"010002", "Ligar o Supervisor Interno Nesta Execucao", "Ligado", "010002. Ligar o Supervisor Interno "},
    {"010003", "Desligar o Supervisor Interno Nesta Execucao", "Desligado", "010003. Desligar Supervispr Interno "},
    {"020001", "Enviar Rotina para o Supervisor Externo Nesta Execucao", "Enviado", "020001. Enviar Rotina SupExt "},
    {"020002", "Enviar Rotina para o Supervisor Externo de Outra Execucao", "Enviado",
     "020002. Enviar Rotina SupExt de Outro "},
    {"020003", "Ligar o Supervisor Externo Nesta Execucao", "Ligado", "020003. Ligar SupExt Desta "},
    {"020004", "Ligar o Supervisor Externo Em Outra Execucao", "Ligado", "020004. Ligar Sup.Externo de Outro "},
    {"020005", "Desligar o Supervisor Externo Nesta Execucao", "Desligado", "020005. Desligar Sup.Esterno Nesta "},
    {"020006", "Desligar o Supervisor Externo Em Outra Execucao", "Desligado",
     "020006. Desligar Sup. Externo de Outro "},
};

constexpr std::string_view kNao = "NAO";
constexpr std::string_view kRepassado = "OK Rotina Repassado ao Supervisor";
// Reply when the line is not text, or is shorter than 6 characters once line ends are stripped.
constexpr std::string_view kErroDados = "ERRODados Inconsistentes";
constexpr std::string_view kErroOpcao = "ERRONao Achou a Opcao ";
constexpr std::string_view kErroOpcaoFim = " para Executar";
// Queueing routine, reached by name through the registry.
constexpr std::string_view kFila = "SUPEXT_DEOUTROS_ENVIAR_DBF_PRO_SUPERVISOR";

Value tabela() {
    rt::Array rows;
    for (const auto& c : kComandos) rows.push_back(rt::arr({c.codigo, c.descricao, c.resposta, c.menu}));
    return Value::array(std::move(rows));
}

// Strips every trailing CR and LF: "000001\r\n" becomes "000001".
std::string semFimDeLinha(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// Positions 9-12 of the request string: a routine code above 0.
bool temRotina(std::string_view pedido) {
    // All four characters must be digits, so "00 1" fails, and "0000" fails as not above zero.
    if (pedido.size() < 12) return false;
    int codigo = 0;
    for (char c : pedido.substr(8, 4)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        codigo = codigo * 10 + (c - '0');
    }
    return codigo > 0;
}

// Hands the routine request to the external supervisor's queue; true once
// queued.
bool repassarAoSupervisor(std::string_view parametro) {
    // On false the caller still answers with the table reply, so an unqueued 020001 reads
    // "Enviado".
    if (!temRotina(parametro) || !rt::routineExists(kFila)) return false;
    std::string autor, pedido;
    // The requester part is split off and passed separately, after the "N" argument.
    SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(parametro, autor, pedido);
    std::vector<Value> args{Value(pedido), Value("N"), Value(autor)};
    const Value r = rt::callRoutine(kFila, args);
    // Only a logical true counts as queued; any other return value reads as failure.
    return r.isLogical() && r.logical();
}

std::string resposta(const std::string& linha, int port, std::string_view address) {
    // The caller guarantees at least 6 characters.
    const std::string codigo = linha.substr(0, 6);
    const Comando* c = nullptr;
    for (const auto& k : kComandos)
        if (codigo == k.codigo) c = &k;
    // An unknown code is echoed in the reply: "ERRONao Achou a Opcao 999999 para Executar".
    if (!c) return std::string(kErroOpcao) + codigo + std::string(kErroOpcaoFim);
    // 000001 probes address:port and answers "NAO" when nothing accepts the connection.
    if (codigo == "000001") return SOCKET_NA_PORTA_IP(port, address) ? c->resposta : std::string(kNao);
    // 000002 and 020005 only set runtime names; the reply is still the table text.
    if (codigo == "000002") rt::setName("V_SOCKET_SERV__STATUS", "D");
    if (codigo == "020005") rt::setName("V__BACKGROUND_EXTERNO__ATIVO", "N");
    if (codigo == "020001" && repassarAoSupervisor(linha.substr(6))) return std::string(kRepassado);
    return c->resposta;
}

}  // namespace

// Action "A" gives the table and "D" nil; every other reply is one line ended by CR LF.
Value SOCKET_ESPERAR_PROCESSA_RECEBIDO(const Value& line, std::string_view action, int port, std::string_view address) {
    if (action == "A") return tabela();
    if (action == "D") return {};
    if (!line.isString() || semFimDeLinha(line.str()).size() < 6) return Value(std::string(kErroDados) + "\r\n");
    return Value(resposta(semFimDeLinha(line.str()), port, address) + "\r\n");
}

// Same behaviour under the name the operator screen calls.
Value SOCKET_OPCOES_ENVIAR_RECEBER(const Value& line, std::string_view action, int port, std::string_view address) {
    return SOCKET_ESPERAR_PROCESSA_RECEBIDO(line, action, port, address);
}

}  // namespace rvz
