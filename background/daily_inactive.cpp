// The inactive routines of the daily and monthly area (see
// daily_inactive.h).
#include "background/daily_inactive.h"

#include <cstdlib>
#include <span>

#include "background/daily_support.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using rt::Value;

constexpr std::string_view kCrLf = "\r\n";

constexpr std::string_view kBackupOk = "==> Conferencia de Backp OK - Backup dia ";
constexpr std::string_view kBackupFalta = "==> Nao Achou o Ultimo Backup Esperado no dia ";
constexpr std::string_view kBackupErro = "Erro no Backup, Nao Executado como Programado...";
constexpr int kLarguraLinha = 80;

constexpr std::string_view kMensagem1 = ">>> Backup NAO Efetuado em ";
constexpr std::string_view kMensagem2 = " <<<";
constexpr std::string_view kAtivou = "==> Ativou Mensagem no Alt+M para o Usuario ";
constexpr std::string_view kGravou = "==> Gravou Mensagem no Alt+M para o Usuario ";
constexpr std::string_view kPendencia = "==> Gerou Pendencia/Meta para o Usuario ";
constexpr std::string_view kTipoDestino = "BKPU";

constexpr std::string_view kCancelamento = "==> Cancelamento de Orcamentos Vencidos";

constexpr std::string_view kUltimosNumeros = "Conferir e Ajustar Arquivos de Ultimos Nros - m230vd / m208";
constexpr std::string_view kDescBackup = "Backup do KorvoBKP";
constexpr std::string_view kDescOrcamentos = "Cancel. Orcamentos";
constexpr std::string_view kDescPedidos = "Cancel. Pedidos   ";
constexpr std::string_view kNaoAchouTipo = "Nao Achou tipo ";

constexpr const char* kDiasDaSemana[] = {"C111", "C112", "C113", "C114", "C115", "C116", "C117"};

// Trimmed text parsed with atoi; blank or non-numeric text gives 0.
int numero(std::string_view field) { return std::atoi(rt::ALLTRIM(daily::texto(field)).c_str()); }

// Reads the first row of a configuration alias (opened for the call).
template <class F>
bool lerPrimeiraLinha(std::string_view alias, F&& ler) {
    // AreaSelect puts the caller's area back on every return path.
    rt::AreaSelect volta(rt::workAreas().current());
    daily::Aberta tabela(alias);
    if (!tabela.ok() || !rt::workAreas().select(alias)) return false;
    rt::dbGoTop();
    // An empty table returns false and `ler` never runs.
    if (rt::isEof()) return false;
    ler();
    return true;
}

// Appends a row to `alias` with `preencher`; false when the table cannot be
// opened or has no user column.
template <class F>
bool acrescentar(std::string_view alias, F&& preencher) {
    rt::AreaSelect volta(rt::workAreas().current());
    daily::Aberta tabela(alias);
    if (!tabela.ok() || !rt::workAreas().select(alias) || rt::fieldPos("C001") <= 0) return false;
    // A failed append returns before `preencher`, so no half-written row is released.
    if (!rt::dbAppend()) return false;
    preencher();
    daily::liberar();
    return true;
}

// Cancels the open rows of `alias` dated before `limite`; how many.
int cancelarVencidos(std::string_view alias, rt::Date limite) {
    rt::AreaSelect volta(rt::workAreas().current());
    daily::Aberta tabela(alias);
    // Tables lacking SITUACAO or C262 cancel nothing.
    if (!tabela.ok() || !rt::workAreas().select(alias) || rt::fieldPos("SITUACAO") <= 0 || rt::fieldPos("C262") <= 0)
        return 0;
    int total = 0;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
        // Skips deleted rows and rows not open; empty dates and dates on or after the limit are
        // skipped next.
        if (rt::isDeleted() || daily::texto("SITUACAO") != "A") continue;
        const rt::Date d = daily::data("C262");
        if (d.empty() || !(d < limite)) continue;
        // The row is locked and SITUACAO read again before writing, so only rows still "A" are
        // counted.
        daily::travarAtual();
        // Another process may have closed it while this one waited.
        if (daily::texto("SITUACAO") == "A") {
            daily::gravar("SITUACAO", Value("C"));
            ++total;
        }
        daily::liberar();
    }
    return total;
}

std::string blocoDeCancelamento(std::string_view tipo, rt::Date limite, int total) {
    return std::string(kCancelamento) + std::string(kCrLf) + "   " + DESC_TIPO_PROCESSO(tipo) + " Antes do Dia " +
           rt::DTOC(limite) + "  -> Total.: " + std::to_string(total) + std::string(kCrLf) + std::string(kCrLf);
}

}  // namespace

rt::Date ACHOU_O_ULTIMO_BACKUP(std::string_view semana, rt::Date hoje) {
    if (hoje.empty()) return {};
    // Looks from yesterday back to the same weekday a week ago; today itself never counts.
    for (int atras = 1; atras <= 7; ++atras) {
        const rt::Date dia = rt::addDays(hoje, -atras);
        // DOW gives 1 for Sunday, matching the schedule's Sunday-first order; if today is
        // Wednesday, atras 1 is Tuesday, DOW 3, index 2, which is C113.
        const std::size_t i = static_cast<std::size_t>(rt::DOW(dia) - 1);
        // Accepts "S" or "s"; positions beyond a short schedule are treated as unmarked.
        if (i < semana.size() && (semana[i] == 'S' || semana[i] == 's')) return dia;
    }
    return {};
}

std::string ROTINA_CONTROLE_BACKUP_KORVO() {
    RT_ROUTINE("ROTINA_CONTROLE_BACKUP_KORVO");
    std::string usado, semana, assunto, mensagem, avisar;
    rt::Date ultimo;
    const bool leu = lerPrimeiraLinha("CG1", [&] {
        usado = daily::texto("C110");
        // Each weekday field adds exactly one character, padded with a space when blank, so
        // positions stay aligned with DOW indexes.
        for (const char* f : kDiasDaSemana) semana += rt::LEFT(daily::texto(f) + " ", 1);
        ultimo = daily::data("C100");
        mensagem = daily::texto("C099");
        assunto = daily::texto("C122");
        avisar = daily::texto("C123");
    });
    // Nothing is reported when CG1 cannot be read or C110 is not "S".
    if (!leu || usado != "S") return {};
    const rt::Date esperado = ACHOU_O_ULTIMO_BACKUP(semana, rt::DATE());
    // No marked weekday in the last seven days means nothing was due.
    if (esperado.empty()) return {};
    // A last backup on or after the expected day is OK; an empty last date falls through to the
    // missing block.
    if (!ultimo.empty() && !(ultimo < esperado)) return std::string(kBackupOk) + rt::DTOC(ultimo) + std::string(kCrLf);
    // The missing block is a line naming the expected day, a rule of 80 "=" and the error line.
    std::string log = std::string(kBackupFalta) + rt::DTOC(esperado) + std::string(kCrLf) +
                      std::string(kLarguraLinha, '=') + std::string(kCrLf) + std::string(kBackupErro) +
                      std::string(kCrLf);
    // Notices are sent only when C123 is "S".
    if (avisar == "S") log += ENVIAR_MENSAGENS_DE_ERRO_P_DESTINOS(esperado, assunto, mensagem);
    return log;
}

std::string ENVIAR_MENSAGENS_DE_ERRO_P_DESTINOS(rt::Date data, std::string_view assunto, std::string_view mensagem) {
    RT_ROUTINE("ENVIAR_MENSAGENS_DE_ERRO_P_DESTINOS");
    std::vector<std::string> usuarios;
    {
        // Users are gathered inside this block, so AH8's scope ends before each notice opens US,
        // LC and ED.
        rt::AreaSelect volta(rt::workAreas().current());
        daily::Aberta destinos("AH8");
        if (!destinos.ok() || !rt::workAreas().select("AH8")) return {};
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1))
            if (!rt::isDeleted() && daily::texto("TIPO") == kTipoDestino && !daily::texto("C001").empty())
                usuarios.push_back(daily::texto("C001"));
    }
    std::string log;
    for (const std::string& u : usuarios) log += GRAVA_MENSAGEM_ERRO_DESTINO(u, data, assunto, mensagem);
    return log;
}

std::string GRAVA_MENSAGEM_ERRO_DESTINO(std::string_view usuario, rt::Date data, std::string_view assunto,
                                        std::string_view mensagem) {
    RT_ROUTINE("GRAVA_MENSAGEM_ERRO_DESTINO");
    const std::string user(usuario);
    // The notice line is built once and shared by the message and the pending item.
    const std::string texto = std::string(kMensagem1) + rt::DTOC(data) + std::string(kMensagem2);
    const Value hoje(rt::DATE());
    const Value agora(rt::TIME());
    std::string log;

    {
        rt::AreaSelect volta(rt::workAreas().current());
        daily::Aberta us("US");
        if (us.ok() && rt::workAreas().select("US")) {
            rt::dbGoTop();
            while (!rt::isEof() && (rt::isDeleted() || daily::texto("C001") != user)) rt::dbSkip(1);
            if (!rt::isEof()) {
                daily::travarAtual();
                daily::gravar("C439", Value("M"));
                daily::liberar();
                log += std::string(kAtivou) + user + std::string(kCrLf);
            }
        }
    }
    const bool gravou = acrescentar("LC", [&] {
        daily::gravar("C001", Value(user));
        daily::gravar("C262", hoje);
        daily::gravar("C263", agora);
        daily::gravar("ASSUNTO", Value(std::string(assunto)));
        // The configured text goes on a new line after the notice line only when it is non-empty.
        daily::gravar("MENSAGEM", Value(mensagem.empty() ? texto : texto + std::string(kCrLf) + std::string(mensagem)));
    });
    if (gravou) log += std::string(kGravou) + user + std::string(kCrLf);
    const bool pendencia = acrescentar("ED", [&] {
        daily::gravar("C001", Value(user));
        daily::gravar("C262", hoje);
        daily::gravar("C263", agora);
        daily::gravar("DESCRICAO", Value(texto));
        daily::gravar("SITUACAO", Value("A"));
    });
    if (pendencia) log += std::string(kPendencia) + user + std::string(kCrLf);
    return log;
}

std::string GRAVAR_COMUNICACAO_COM_A_KORVO() { return {}; }

std::string CANC_PEDIDOS_VENCIDOS() {
    RT_ROUTINE("CANC_PEDIDOS_VENCIDOS");
    int validade = 0, carenciaOrcamento = 0, carenciaPedido = 0;
    if (!lerPrimeiraLinha("CG", [&] {
            validade = numero("C5019");
            carenciaOrcamento = numero("C5023");
            carenciaPedido = numero("C5024");
        }))
        return {};
    const rt::Date hoje = rt::DATE();
    std::string log;
    const struct {
        std::string_view alias, tipo;
        int dias;
    } tipos[] = {{"OR", kTipoOrcamentos, validade + carenciaOrcamento}, {"PE", kTipoPedidos, carenciaPedido}};
    for (const auto& t : tipos) {
        // A total of zero or fewer days skips that kind entirely, with no log block.
        if (t.dias <= 0) continue;
        const rt::Date limite = rt::addDays(hoje, -t.dias);
        log += blocoDeCancelamento(t.tipo, limite, cancelarVencidos(t.alias, limite));
    }
    return log;
}

std::string TIPO_ROTINA_MENSAL() { return std::string(kUltimosNumeros); }

std::string DESC_TIPO_PROCESSO(std::string_view tipo) {
    // The known types are compared after trimming, but the unknown message repeats the untrimmed
    // input.
    const std::string t = rt::ALLTRIM(tipo);
    if (t == kTipoBackup) return std::string(kDescBackup);
    if (t == kTipoOrcamentos) return std::string(kDescOrcamentos);
    if (t == kTipoPedidos) return std::string(kDescPedidos);
    return std::string(kNaoAchouTipo) + std::string(tipo) + "   ";
}

void registerDailyInactiveRoutines() {
    using A = std::span<Value>;
    auto text = [](A a, std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
    // A date argument may be a Date or a string read through STOD; anything else gives the empty
    // date.
    auto date = [](A a, std::size_t i) {
        if (i >= a.size()) return rt::Date{};
        if (a[i].isDate()) return a[i].date();
        return a[i].isString() ? rt::STOD(a[i].str()) : rt::Date{};
    };
    rt::registerRoutine("ROTINA_CONTROLE_BACKUP_KORVO", [](A) { return Value(ROTINA_CONTROLE_BACKUP_KORVO()); });
    // (schedule, date): the date defaults to today.
    rt::registerRoutine("ACHOU_O_ULTIMO_BACKUP", [=](A a) {
        const rt::Date d = date(a, 1);
        return Value(ACHOU_O_ULTIMO_BACKUP(text(a, 0), d.empty() ? rt::DATE() : d));
    });
    rt::registerRoutine("ENVIAR_MENSAGENS_DE_ERRO_P_DESTINOS", [=](A a) {
        return Value(ENVIAR_MENSAGENS_DE_ERRO_P_DESTINOS(date(a, 0), text(a, 1), text(a, 2)));
    });
    rt::registerRoutine("GRAVA_MENSAGEM_ERRO_DESTINO", [=](A a) {
        return Value(GRAVA_MENSAGEM_ERRO_DESTINO(text(a, 0), date(a, 1), text(a, 2), text(a, 3)));
    });
    rt::registerRoutine("GRAVAR_COMUNICACAO_COM_A_KORVO", [](A) { return Value(GRAVAR_COMUNICACAO_COM_A_KORVO()); });
    rt::registerRoutine("CANC_PEDIDOS_VENCIDOS", [](A) { return Value(CANC_PEDIDOS_VENCIDOS()); });
    rt::registerRoutine("TIPO_ROTINA_MENSAL", [](A) { return Value(TIPO_ROTINA_MENSAL()); });
    rt::registerRoutine("DESC_TIPO_PROCESSO", [=](A a) { return Value(DESC_TIPO_PROCESSO(text(a, 0))); });
}

}  // namespace rvz
