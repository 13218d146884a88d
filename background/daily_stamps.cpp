/*
 * Computes and checks next-run stamps for the periodic checks listed in kChecagens.
 * carimboDaProximaExecucao turns a run moment into a stamp by adding the check's interval, and the
 * GRAVAR routine stores it in the check's field of the first CG1 row under that row's lock.
 * PODE_RODAR reads the same field back and hands it to carimboPermiteRodar, which compares it with
 * the clock. Both sides count seconds as julian day * 86400 + seconds of the day, so a stamp that
 * crosses midnight rolls into the next date.
 */
#include "background/daily_stamps.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "background/daily_support.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

// Each check holds its code (matched after trimming), a description, its interval in minutes and
// the CG1 field that holds its stamp.
constexpr std::array<ChecagemPeriodica, 3> kChecagens{{
    {"0001", "Checar Arquivos Novos pelo Linux no Site", 240, "C567728"},
    {"0002", "Checar Arquivos Novos pelo Windows no Site", 240, "C238728"},
    {"0003", "Linux Pediu Ajuda ao Windows", 120, "C567721"},
}};
// Trailing blanks after the 16 characters of date and time.
constexpr int kBrancosDoCarimbo = 20;

bool digitos(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

// Seconds of "HH:MM:SS" (or "HH:MM"); -1 when unreadable or out of range.
long segundos(std::string_view h) {
    if (h.size() < 5 || h[2] != ':' || !digitos(h.substr(0, 2)) || !digitos(h.substr(3, 2))) return -1;
    long hh = std::atol(std::string(h.substr(0, 2)).c_str()), mm = std::atol(std::string(h.substr(3, 2)).c_str());
    long ss = 0;
    // Seconds are optional: "HH:MM" counts as HH:MM:00.
    if (h.size() >= 8) {
        if (h[5] != ':' || !digitos(h.substr(6, 2))) return -1;
        ss = std::atol(std::string(h.substr(6, 2)).c_str());
    }
    if (hh > 23 || mm > 59 || ss > 59) return -1;
    return hh * 3600 + mm * 60 + ss;
}

std::string horaTexto(long s) {
    s = ((s % 86400) + 86400) % 86400;  // a time of day, whatever the caller handed in
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Local time on the same scale as the stamps (julian day * 86400 + seconds), so the two can be
// subtracted directly.
long long agoraEmSegundos(std::chrono::system_clock::time_point agora) {
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&t, &tm);
    const rt::Date hoje = rt::dateFromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return static_cast<long long>(hoje.julian) * 86400 + tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
}

}  // namespace

std::optional<ChecagemPeriodica> checagemPeriodica(std::string_view codigo) {
    for (const auto& c : kChecagens)
        if (c.codigo == rt::ALLTRIM(codigo)) return c;
    return std::nullopt;
}

std::string carimboDaProximaExecucao(std::string_view codigo, rt::Date data, std::string_view hora) {
    const auto c = checagemPeriodica(codigo);
    const long s = segundos(rt::ALLTRIM(hora));
    if (!c || data.empty() || s < 0) return {};
    // Example: check 0001 (240 minutes) run at 23:30:00 gives 84600 + 14400 = 99000 seconds from
    // the start of that day, so the stamp carries the next day and 99000 - 86400 = 12600,
    // "03:30:00".
    const long long fim = static_cast<long long>(data.julian) * 86400 + s + c->intervaloMinutos * 60LL;
    const rt::Date d{static_cast<std::int32_t>(fim / 86400)};
    return rt::DTOS(d) + horaTexto(static_cast<long>(fim % 86400)) + std::string(kBrancosDoCarimbo, ' ');
}

bool carimboPermiteRodar(std::string_view carimbo, std::chrono::system_clock::time_point agora) {
    const std::string c = rt::ALLTRIM(carimbo);
    // The first 8 characters must be digits for the date and characters 9-16 the time; anything
    // shorter, such as a blank field never written, refuses the run.
    if (c.size() < 16 || !digitos(c.substr(0, 8))) return false;
    const rt::Date d = rt::STOD(c.substr(0, 8));
    const long s = segundos(std::string_view(c).substr(8, 8));
    if (d.empty() || s < 0) return false;
    // Strictly later: at the exact second of the stamp the run is still refused.
    return agoraEmSegundos(agora) - (static_cast<long long>(d.julian) * 86400 + s) > 0;
}

bool ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR(std::string_view codigo, rt::Date data, std::string_view hora) {
    RT_ROUTINE("ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR");
    const auto c = checagemPeriodica(codigo);
    const std::string carimbo = carimboDaProximaExecucao(codigo, data, hora);
    if (!c || carimbo.empty()) return false;
    rt::AreaSelect volta(rt::workAreas().current());
    // Locals are destroyed in reverse order, so Aberta closes CG1 (only when this call opened it)
    // before volta is destroyed.
    daily::Aberta cg1("CG1");
    if (!cg1.ok() || !rt::workAreas().select("CG1")) return false;
    // Appends the first row when CG1 is empty and waits for that row's lock before the stamp is
    // written.
    if (!daily::primeiraLinhaTravada("CG1")) return false;
    daily::gravar(c->campo, rt::Value(carimbo));
    // Unlocks and writes the change out, so other processes reading CG1 see the new stamp.
    daily::liberar();
    return true;
}

bool ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR(std::string_view codigo) {
    RT_ROUTINE("ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR");
    const auto c = checagemPeriodica(codigo);
    if (!c) return false;
    rt::AreaSelect volta(rt::workAreas().current());
    daily::Aberta cg1("CG1");
    if (!cg1.ok() || !rt::workAreas().select("CG1")) return false;
    rt::dbGoTop();
    // Reads the stamp without taking the lock; an empty CG1 never lets the check run.
    if (rt::isEof()) return false;
    return carimboPermiteRodar(daily::texto(c->campo), rt::clock().now());
}

}  // namespace rvz
