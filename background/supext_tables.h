#pragma once
// Helpers shared by the external supervisor's units: the PC key, stamps,
// field reads and writes in the width the table stores, opening by alias,
// bounded retries of a write inside one driver transaction, and the two
// in-memory lists.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz::supext {

inline constexpr int kTentativasGravacao = 5;  // heartbeat and start record
inline constexpr int kTentativasTrava = 16;    // simultaneous-use lock (0 to 15)
inline constexpr int kHeartbeatMaximo = 60;    // seconds before a supervisor may be replaced

// The PC key: name (80 characters) + "W"/"L".
std::string chaveDoPc();
std::string nomeDoPc();  // key characters 1-80
std::string winLin();    // key character 81

std::string digitos(std::int64_t n, int width);
std::string hoje();     // yyyymmdd by the run-time clock
std::string agora();    // HH:MM:SS
std::string carimbo();  // yyyymmdd + HH:MM:SS

// Fields of the current area.
std::string texto(std::string_view field);      // trimmed on the right; "" when not text
std::int64_t numero(std::string_view field);    // number or digits in text
std::string dataTexto(std::string_view field);  // yyyymmdd of a date field ("" empty)
// Writes text, cut to the field's width when it is shorter.
void gravar(std::string_view field, std::string_view value);
// Writes a number as the field stores it: digits of `width` in a character
// field, the number otherwise.
void gravarNumero(std::string_view field, std::int64_t n, int width);
// Writes a date field from yyyymmdd.
void gravarData(std::string_view field, std::string_view yyyymmdd);
// The field exists in the current area.
bool temCampo(std::string_view field);

// Opens the alias (when it is not open) and selects it; `abriu` tells
// whether this call opened it.
[[nodiscard]] bool abrir(std::string_view alias, bool& abriu);
bool selecionar(std::string_view alias);
void fechar(std::string_view alias, bool abriu);

// Runs `body` inside a driver transaction up to `tentativas` times until it
// answers true and the commit succeeds.  A run-time error inside is rolled
// back and reported through the show-and-record error report (module
// `modulo`), then `aposFalha` runs before the next try.
[[nodiscard]] bool gravarComTentativas(int tentativas, std::string_view modulo, const std::function<bool()>& body,
                                       const std::function<void()>& aposFalha = {});

// Reports a failure (no operator in the supervisor: the report is queued).
void reportar(std::string_view modulo, std::string_view descricao);

// Seconds (unit "S") or minutes ("M") from moment 1 to moment 2.
double tempoEntre(std::string_view unit, std::string_view data1, std::string_view hora1, std::string_view data2,
                  std::string_view hora2);
// The moment `seconds` after date + time, as yyyymmdd and HH:MM:SS.
void somarSegundos(std::string_view data, std::string_view hora, std::int64_t seconds, std::string& outData,
                   std::string& outHora);

// The in-memory lists (global arrays).
inline constexpr std::string_view kListaExecucoes = "V__BACKGROUND_EXTERNO__ARRAY";
inline constexpr std::string_view kListaPedidos = "V__BACKGROUND_EXTERNO__ROTINAS_A_EXECUTAR";
rt::ArrayRef lista(std::string_view name);

// Items of a run entry (1-based, as the list holds them).
namespace ex {
constexpr int Pc = 1, WinLin = 2, Codigo = 3, DataInicio = 4, HoraInicio = 5, DataFinal = 6, HoraFinal = 7, Pid = 8,
              Parametro = 9, TravaRecno = 10, AliasAbriu = 11, AliasUsado = 12, Situacao = 13, Usuario = 14,
              Origem = 15, Estacao = 16, Executavel = 17, Ip = 18, Au93Recno = 19, Au91Recno = 20, Itens = 20;
}
// Items of a pending request entry.
namespace pd {
constexpr int Parametro = 1, Pc = 2, WinLin = 3, Codigo = 4, Situacao = 5, Data = 6, Hora = 7, Limite = 8, Usuario = 9,
              Estacao = 10, Executavel = 11, Ip = 12, Au9Recno = 13, Itens = 13;
}
std::string itemTexto(const rt::Value& entry, int item);
std::int64_t itemNumero(const rt::Value& entry, int item);

}  // namespace rvz::supext

namespace rvz {
// The next value of a CG0 counter inside the caller's open transaction
// (the CG0 row stays locked until it commits); "" when CG0 has no row yet.
std::string supextProximoContadorNaTransacao(std::string_view field);
// Creates the first CG0 row when the table is empty, under the table's
// lock; call it before the transaction that takes a counter.  False when
// CG0 cannot be opened or its lock could not be had.
bool supextGarantirLinhaDoContador();
// Makes this PC's AU90 row current, creating it under the table's lock when
// the PC has none (AU90 open); call it outside a transaction.  False when it
// is not there and could not be created.
bool supextGarantirLinhaDoPc();
// Loads this PC's pending AU9 rows into the pending list; `todos` also the
// rows an earlier session loaded and never started.
void supextCarregarPedidos(bool todos);
}  // namespace rvz
