// One-off task slots (VBKGRAVULSAS): a send of the socket channel or a
// similar short job, with its time limit watched by the internal
// supervisor, and the socket-communication row that records it.
#include <cmath>
#include <cstdio>
#include <vector>

#include "background/supervisor.h"
#include "background/task_tables.h"
#include "runtime/background.h"
#include "runtime/clock.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/workarea.h"
#include "services/append_once.h"

namespace rvz {

namespace {

using rt::Value;

constexpr std::string_view kSlots = "VBKGRAVULSAS";
constexpr int kSlotItems = 20;
constexpr double kMaxCode = 9999999999.0;

std::string digits(double n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*.0f", width, n);
    return buf;
}

bool openByAlias(std::string_view alias) {
    if (rt::workAreas().areaOfAlias(alias) > 0) return true;
    if (!rt::routineExists("G_BD_ABRE")) return false;
    std::vector<Value> args{Value(alias)};
    const Value r = rt::callRoutine("G_BD_ABRE", args);
    return r.isLogical() && r.logical();
}

// Writes a number into a field as the field stores it (text of `width`
// digits in a character field, the number otherwise).
void putCode(std::string_view field, double n, int width) {
    const Value current = rt::fieldGetByName(field);
    if (current.isString()) rt::fieldPutByName(field, Value(digits(n, width)));
    else rt::fieldPutByName(field, Value(static_cast<long long>(n)));
}

// Takes the next communication code from the first row of CG0 under its
// row lock (the row is created first when the table is empty).  Empty when the table cannot be opened or locked.
std::string nextCode() {
    if (!openByAlias("CG0")) return {};
    rt::AreaSelect sel("CG0");
    if (!sel.ok()) return {};
    // An empty table gets its row under the table's lock (an appended row
    // holds no lock in the database: two processes would both append).
    const bool temLinha = appendOnceUnderTableLock(
        [] {
            rt::dbGoTop();
            return !rt::isEof();
        },
        [] {});
    if (!temLinha || !rt::dbRLock()) return {};
    const Value last = rt::fieldGetByName("ULTNROSOCK");
    double n = last.isNumber() ? last.num() : last.isString() ? std::atof(last.str().c_str()) : 0;
    const std::string code = SUPINT_PROXIMO_CODIGO_COMUNICACAO(n);
    putCode("ULTNROSOCK", std::atof(code.c_str()), 10);
    rt::dbCommit();
    rt::dbUnlock();
    return code;
}

void recordCommunication(const std::string& code, std::string_view origin, std::string_view routine, int slot,
                         std::string_view address, int port, std::string_view text) {
    if (code.empty() || !openByAlias("AV4")) return;
    rt::AreaSelect sel("AV4");
    if (!sel.ok() || !rt::dbAppend()) return;
    rt::fieldPutByName("SITUACAO", Value("A"));
    rt::fieldPutByName("CODICOMSKT", Value(code));
    rt::fieldPutByName("ORIGEM", Value(origin));
    rt::fieldPutByName("CODIGROTIN", Value(routine));
    putCode("SEQUENCIA", slot, 8);
    rt::fieldPutByName("IPSOCKET", Value(address));
    putCode("PORTASOCKE", port, 6);
    rt::fieldPutByName("PARAMETRO", Value(text));
    rt::fieldPutByName("DATASOCKE", Value(rt::today()));
    rt::fieldPutByName("HORASOCKE", Value(rt::timeText()));
    rt::fieldPutByName("ESTACPEDIU", Value(rt::nameText("V_KORVO_INI_CODIGO_ESTACAO")));
    rt::fieldPutByName("PEDNOMEPC", Value(rt::nameText("V_KORVO_INI_NOME_DO_PC")));
    rt::fieldPutByName("PEDWINLIN", Value("L"));
    rt::fieldPutByName("PEDEXECUT", Value(rt::nameText("V_ARQUIVO_EXECUTAVEL")));
    rt::fieldPutByName("PEDUSUARI", Value(rt::nameText("VUSU")));
    rt::dbCommit();
    rt::dbUnlock();
}

rt::ArrayRef slots() {
    auto v = rt::lookupName(kSlots);
    if (!v || !v->isArray()) {
        rt::setName(kSlots, Value::array());
        v = rt::lookupName(kSlots);
    }
    return v->arr();
}

}  // namespace

std::string SUPINT_PROXIMO_CODIGO_COMUNICACAO(double last) {
    double next = std::floor(last) + 1;
    if (next > kMaxCode || next < 1) next = 1;
    return digits(next, 10);
}

int SUPINT_AVULSAS_ADD(std::string_view origin, int task, int idle, double limitSecs, std::string_view address,
                       int port, std::string_view text, std::string_view requestCode, std::string_view routine,
                       int intervalMs) {
    auto list = slots();
    std::size_t slot = 0;
    while (slot < list->size()) {
        const Value& row = (*list)[slot];
        if (!row.isArray() || !row.at(0).isString() || row.at(0).str() != "A") break;
        ++slot;
    }
    if (slot == list->size()) list->push_back(Value::array(rt::Array(kSlotItems)));
    if (!(*list)[slot].isArray()) (*list)[slot] = Value::array(rt::Array(kSlotItems));
    rt::Array& r = *(*list)[slot].arr();
    r.resize(kSlotItems);
    Value startDate, startTime, endDate, endTime;
    stampAfter(0, startDate, startTime);
    stampAfter(limitSecs, endDate, endTime);
    r[0] = "A";
    r[1] = origin;
    r[2] = task;
    r[3] = idle;
    r[4] = startDate;
    r[5] = startTime;
    r[6] = endDate;
    r[7] = endTime;
    r[8] = "A";
    r[9] = address;
    r[10] = port;
    r[11] = text;
    r[12] = requestCode;
    r[13] = routine;
    r[14] = "";
    r[15] = "N";
    r[16] = "";
    r[17] = intervalMs;
    r[18] = std::floor(rt::secondsSinceMidnight()) + limitSecs;
    const int slotNo = static_cast<int>(slot + 1);
    rt::setName("VBKGRAVULPOSI", slotNo);
    rt::setName("VBKGRAVULSASEQ", rt::nameNumber("VBKGRAVULSASEQ") + 1);

    std::string state;
    SUPINT_LIGAR_ROTINA(bkgr::SupInt, "S", state);
    recordCommunication(nextCode(), origin, routine, slotNo, address, port, text);
    return slotNo;
}

void SUPINT_AVULSAS_DEL(int slot) {
    auto list = slots();
    if (slot < 1 || slot > static_cast<int>(list->size()) || !(*list)[slot - 1].isArray()) return;
    rt::Array& r = *(*list)[slot - 1].arr();
    r.resize(kSlotItems);
    if (r[2].isNumber() && r[2].num() > 0) rt::deleteBackgroundTask(static_cast<int>(r[2].num()));
    if (r[3].isNumber() && r[3].num() > 0) rt::deleteIdleCallback(static_cast<int>(r[3].num()));
    r[0] = "N";
    r[1] = "";
    r[2] = 0;
    r[3] = 0;
    for (int i = 4; i <= 7; ++i) r[static_cast<std::size_t>(i)] = "";
}

// Nothing calls it: it finds the first free slot and answers nothing.
void SUPINT_AVULSAS_PEGA_POSICAO() {
    auto list = slots();
    for (const auto& row : *list)
        if (!row.isArray() || !row.at(0).isString() || row.at(0).str() != "A") break;
}

}  // namespace rvz
