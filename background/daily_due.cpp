#include "background/daily_due.h"

#include <cstdlib>
#include <ctime>

#include "background/daily_support.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

// Seconds since midnight of "HH:MM:SS" ("HH:MM" accepted); -1 when unreadable.
long segundosDoDia(std::string_view hora) {
    const std::string h = rt::ALLTRIM(hora);
    if (h.size() < 5 || h[2] != ':') return -1;
    for (std::size_t i : {0u, 1u, 3u, 4u})
        if (h[i] < '0' || h[i] > '9') return -1;
    long s = std::atol(h.substr(0, 2).c_str()) * 3600 + std::atol(h.substr(3, 2).c_str()) * 60;
    if (h.size() >= 8 && h[5] == ':') s += std::atol(h.substr(6, 2).c_str());
    return s;
}

// The moment of a date and "HH:MM:SS" as seconds on the Julian scale.
long long instante(rt::Date d, long segundos) { return static_cast<long long>(d.julian) * 86400 + segundos; }

long long agoraEmSegundos(std::chrono::system_clock::time_point agora) {
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&t, &tm);
    const rt::Date hoje = rt::dateFromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return instante(hoje, tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec);
}

rt::Date dataDe(std::chrono::system_clock::time_point agora) {
    return rt::Date{static_cast<std::int32_t>(agoraEmSegundos(agora) / 86400)};
}

// A run still "I" that started more than 60 minutes before now.
bool parada(const UltimaExecucao& u, std::chrono::system_clock::time_point agora) {
    if (rt::ALLTRIM(u.situacao) != "I" || u.data.empty()) return false;
    const long s = segundosDoDia(u.inicio);
    // A run marked running without a readable start cannot be timed: it is
    // taken as dead, or a broken row would stop the routine for good.
    if (s < 0) return true;
    return agoraEmSegundos(agora) - instante(u.data, s) > kMinutosRodandoSemTerminar * 60LL;
}

int mesCorrido(rt::Date d) { return rt::YEAR(d) * 12 + rt::MONTH(d); }

UltimaExecucao lerUltima(std::string_view alias, const char* fData, const char* fInicio, const char* fSituacao) {
    UltimaExecucao u;
    rt::AreaSelect volta(rt::workAreas().current());
    daily::Aberta aberta(alias);
    if (!aberta.ok() || !rt::workAreas().select(alias)) return u;
    rt::dbGoTop();
    if (rt::isEof()) return u;
    u.data = daily::data(fData);
    u.inicio = daily::texto(fInicio);
    u.situacao = daily::texto(fSituacao);
    return u;
}

}  // namespace

bool rotinaDiariaVencida(const UltimaExecucao& u, std::chrono::system_clock::time_point agora) {
    const rt::Date hoje = dataDe(agora);
    if (u.data.empty() || hoje > u.data) return true;
    return hoje == u.data && parada(u, agora);
}

bool rotinaMensalVencida(const UltimaExecucao& u, std::chrono::system_clock::time_point agora) {
    if (u.data.empty()) return true;
    const int mes = mesCorrido(dataDe(agora)), ultimo = mesCorrido(u.data);
    if (mes > ultimo) return true;
    return mes == ultimo && parada(u, agora);
}

void VERIFICA_SE_EXECUTA_ROTINAS_DIARIA_E_MENSAL(std::string& diaria, std::string& mensal) {
    const auto agora = rt::clock().now();
    const UltimaExecucao d = lerUltima("CG1", "C118", "C119", "C121");
    const UltimaExecucao m = lerUltima("CG6", "C144", "C145", "C147");
    diaria = rotinaDiariaVencida(d, agora) ? "S" : "N";
    mensal = rotinaMensalVencida(m, agora) ? "S" : "N";
}

}  // namespace rvz
