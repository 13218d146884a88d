// The sender of the request channel: a one-off slot of the internal
// supervisor per request, taken under the cross-process lock "000001", and
// the send task that connects, sends the line and collects the reply.
#include <chrono>
#include <cmath>

#include "background/gate.h"
#include "background/socket_channel.h"
#include "background/socket_support.h"
#include "background/supervisor.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/names.h"
#include "runtime/socket.h"

namespace rvz {

namespace {

using rt::Value;

constexpr std::string_view kSlots = "VBKGRAVULSAS";
// Slot items (1-based).
constexpr int kTarefa = 3, kSituacao = 9, kEndereco = 10, kPorta = 11, kTexto = 12, kResposta = 15, kConectado = 16,
              kErro = 17, kIntervalo = 18, kPrazo = 19;

constexpr int kLimitePadraoMs = 10000;
constexpr int kIntervaloPadraoMs = 500000;
constexpr int kProntoMs = 100;
constexpr std::size_t kBloco = 512;

constexpr std::string_view kProcesso = "000001";
constexpr std::string_view kProcessoDescricao = "GERAR ENVIO DE REQUISICAO PARA UM SOQUETE";
constexpr std::string_view kOrigem = "SKT";
constexpr std::string_view kRotina = "000001";
constexpr std::string_view kPrefixoPosicao = "vBkGrAvPosi";

constexpr std::string_view kErroGate = "Rotinas em segundo plano nao rodam neste processo";
constexpr std::string_view kErroExclusividade = "Nao obteve a exclusividade do processo 000001";
constexpr std::string_view kErroTarefa = "Nao conseguiu incluir a tarefa de envio";

Value item(int slot, int i) {
    const auto list = rt::lookupName(kSlots);
    if (!list || !list->isArray() || slot < 1 || slot > static_cast<int>(list->size())) return {};
    const Value& row = list->at(static_cast<std::size_t>(slot - 1));
    return row.isArray() ? row.at(static_cast<std::size_t>(i - 1)) : Value();
}

void setItem(int slot, int i, Value v) {
    const auto list = rt::lookupName(kSlots);
    if (!list || !list->isArray() || slot < 1 || slot > static_cast<int>(list->size())) return;
    Value& row = (*list->arr())[static_cast<std::size_t>(slot - 1)];
    if (!row.isArray()) return;
    auto& items = *row.arr();
    if (static_cast<int>(items.size()) < i) items.resize(static_cast<std::size_t>(i));
    items[static_cast<std::size_t>(i - 1)] = std::move(v);
}

std::string textItem(int slot, int i) {
    const Value v = item(slot, i);
    return v.isString() ? v.str() : std::string();
}

void addError(int slot, std::string_view text) { setItem(slot, kErro, textItem(slot, kErro) + std::string(text)); }

// Milliseconds from now to the slot's deadline (seconds since midnight).  A
// deadline past midnight is read on the next day's count.
std::int64_t msAtePrazo(int slot) {
    const Value prazo = item(slot, kPrazo);
    if (!prazo.isNumber()) return 0;
    double left = prazo.num() - rt::secondsSinceMidnight();
    if (left > 43200) left -= 86400;
    return left > 0 ? static_cast<std::int64_t>(std::llround(left * 1000)) : 0;
}

}  // namespace

bool SOCKET_ENVIAR_INICIAR(std::string_view requestCode, std::string_view text, std::string_view address, int port,
                           int limitMs, std::string_view /*requestId*/, int intervalMs, std::string& error) {
    error.clear();
    if (BACKGROUND_NAO_RODAR()) {
        error = kErroGate;
        return false;
    }
    const std::string endereco = socketEnderecoOuPadrao(address);
    if (limitMs <= 0) limitMs = kLimitePadraoMs;
    if (intervalMs <= 0) intervalMs = kIntervaloPadraoMs;

    std::int64_t recno = 0;
    bool abriuAv7 = false;
    if (!socketsup::exclusividade("T", kProcesso, kProcessoDescricao, recno, abriuAv7)) {
        socketsup::fecharAlias("AV7", abriuAv7);
        error = kErroExclusividade;
        return false;
    }
    const double limiteSegundos = limitMs / 1000.0;
    const int slot =
        SUPINT_AVULSAS_ADD(kOrigem, 0, 0, limiteSegundos, endereco, port, text, requestCode, kRotina, intervalMs);
    rt::setName(
        std::string(kPrefixoPosicao) + socketsup::digitos(static_cast<long long>(rt::nameNumber("VBKGRAVULSASEQ")), 5),
        slot);
    setItem(slot, kEndereco, endereco);
    setItem(slot, kPorta, port);
    setItem(slot, kIntervalo, intervalMs);
    // The deadline of the reply: now + the time limit, in seconds since
    // midnight (the time limit alone would be read as a time of day).
    setItem(slot, kPrazo, std::floor(rt::secondsSinceMidnight()) + limiteSegundos);

    const int tarefa = rt::addBackgroundTask([slot] { SOCKET_ENVIAR_COMUNICA(slot); }, intervalMs);
    setItem(slot, kTarefa, tarefa);

    // The lock guards starting a send, not the conversation: it is given
    // back on every path, so other processes can send after this one.
    socketsup::exclusividade("D", kProcesso, kProcessoDescricao, recno, abriuAv7);
    socketsup::fecharAlias("AV7", abriuAv7);

    if (tarefa <= 0) {
        error = kErroTarefa;
        return false;
    }
    // Switching the internal supervisor on for the slot may have switched
    // background work off again (no limited row left); the send needs it.
    SUPINT_ROTINA_SET_BACKGROUND(true);
    // A new task's first run is due at once.
    SOCKET_ENVIAR_COMUNICA(slot);
    return true;
}

void SOCKET_ENVIAR_COMUNICA(int slot) {
    if (textItem(slot, kConectado) != "N") return;
    const std::int64_t limiteMs = msAtePrazo(slot);
    const auto inicio = std::chrono::steady_clock::now();
    auto passou = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio)
                   .count() >= limiteMs;
    };
    const Value porta = item(slot, kPorta);
    rt::socketInit();
    const int h = rt::socketConnect(socketEnderecoReal(textItem(slot, kEndereco)),
                                    porta.isNumber() ? static_cast<int>(porta.num()) : 0,
                                    static_cast<int>(std::max<std::int64_t>(limiteMs, 1)));
    std::string resposta = textItem(slot, kResposta);
    if (h == 0) {
        addError(slot, rt::socketLastErrorText());
    } else {
        setItem(slot, kConectado, "S");
        rt::socketSetTimeout(h, static_cast<int>(std::max<std::int64_t>(limiteMs, 1)));
        rt::socketSend(h, textItem(slot, kTexto) + "\r\n");
        // The reply is one line: the wait ends with its line end, the
        // listener's close, an error or the deadline, whichever comes first.
        for (;;) {
            const int pronto = rt::socketDataReady(h, kProntoMs);
            if (pronto > 0) {
                const long n = rt::socketRecv(h, resposta, kBloco);
                if (n == 0) break;
                if (n < 0) {
                    addError(slot, "error: " + rt::socketErrorText(h));
                    break;
                }
                if (resposta.find("\r\n") != std::string::npos) break;
            } else if (pronto < 0) {
                addError(slot, "error: " + rt::socketErrorText(h));
                break;
            }
            if (passou()) break;
            socketsup::mostrarProgresso(".");
        }
        rt::socketClose(h);
    }
    rt::socketCleanup();
    setItem(slot, kResposta, resposta);
    const Value tarefa = item(slot, kTarefa);
    if (tarefa.isNumber() && tarefa.num() > 0) rt::deleteBackgroundTask(static_cast<int>(tarefa.num()));
    // The slot is free for the next send; its reply and error stay.
    SUPINT_AVULSAS_DEL(slot);
    setItem(slot, kConectado, "N");
    setItem(slot, kSituacao, "D");
}

}  // namespace rvz
