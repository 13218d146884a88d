/*
 * Builds the two background task tables, V_BKGR and V__BKG, as global arrays from constant row
 * lists, declares their row-number globals and companion settings, and gives 1-based row and item
 * access to any table reached by name. tableRef looks the table up by name on each call and rowOf
 * picks one row that is itself an array; tableItem, setTableItem and tableRows go through them, so
 * a table that is not declared or not an array reads as having no rows. secondsPast and stampAfter
 * turn an end date plus "HH:MM:SS" into elapsed seconds, and a delay into a future date and time,
 * both from the run-time clock.
 */
#include "background/task_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "runtime/clock.h"
#include "runtime/names.h"

namespace rvz {

namespace {

using rt::Value;

// One constant V_BKGR row: the global named here gets the row's 1-based number, and the other
// members seed the Menu, Interval, MaxSecs and Starter items; row 2 has an empty starter text.
struct BkgrRow {
    const char* global;
    const char* menu;
    int intervalMs;
    int maxSecs;
    const char* starter;
};

// V_BKGR rows, in row order.
constexpr BkgrRow kBkgrRows[] = {
    {"VBKGRSKTESP", "1. Socket Servidor Esperando ", 1000, 0, "Socket_Esperar_Ativar"},
    {"VBKGRSKTENV", "2. Socket Enviar Requisicao  ", 2000, 4000, ""},
    {"VBKGRSUPINT", "3. Supervisor Interno        ", 10000, 0, "SupInt_Ativar"},
    {"VBKGRSUPEXT", "4. Supervisor Externo        ", 5000, 0, "SupExt_Ligando"},
    {"VBKGRRELOGIO", "5. Relogio na Tela           ", 1000, 0, "SupInt_Relogio_Ativar"},
};

// One constant V__BKG row; the label goes to both the Label item and the status entry, and the
// menu text to both Menu and Description.
struct BkgRow {
    const char* global;
    int intervalMs;
    const char* starter;
    int maxSecs;
    const char* menu;
    const char* label;
};

// V__BKG rows, in row order.
constexpr BkgRow kBkgRows[] = {
    {"VBKG_DECORRIDO", 1000, "RotSegundosDecorridos", 90, " 1. BkGr 40 Segundos e Sai   ", "Decorrido"},
    {"VBKG_REGRESSIV", 1000, "ContagemRegressiva", 60, " 2. BkGr Mostra Hora na Tela ", "Regressiva"},
    {"VBKG_SUPER", 5000, "SupInt_Ligar", 0, " 3. BkGr Supervisor Interno  ", "Supervisor"},
    {"VBKG_RELOGIO", 1000, "SupInt_Relogio_Iniciar", 0, " 4. BkGr Qdo Tem Ativa Relogia Ativa", "Relogio"},
    {"VBKG_SOCKET", 2000, "Socket_Start", 0, " 5. Sock Ativar o Servidor de Soket ", "Socket"},
    {"VBKG_DBFLOCAL", 10000, "Arquivos__Dbf_Local__Inicio_Final__Socket", 0, " 6. Criar e Gravar Dbf Inicio Final ",
     "DbfLocal"},
    {"VBKG_SUPEXT", 5000, "SupExt_Ativar_Execucao", 0, " 7. Supervisor Externo de Rotinas   ", "SupExt"},
    {"VBKG_RASTROEXE", 3000, "Monitor__Rastro_De_Execucao__Iniciar", 0, " 8. Monitor de Rastros da Execucao  ",
     "Rastro"},
    {"VBKG_K_CONFIG", 300000, "SupInt_Rotina_Do_K_Config_Inicia", 60000, " 9. Confere Rotinas do k_config     ",
     "K_Config"},
};

// A row of `items` default values, so every item the builders leave unset reads as nil.
rt::Array blankRow(int items) { return rt::Array(static_cast<std::size_t>(items)); }

// The table's shared element list (the global keeps it alive).
rt::ArrayRef tableRef(std::string_view table) {
    // A missing name or a non-array value gives null, and every accessor then treats the table as
    // having no rows.
    auto v = rt::lookupName(table);
    if (!v || !v->isArray()) return nullptr;
    return v->arr();
}

// Null when the table is missing, the row is outside 1..size, or that element is not an array; the
// pointer refers into the shared list, so writes through it change the global table itself.
rt::Array* rowOf(std::string_view table, int row) {
    const auto t = tableRef(table);
    if (!t || row < 1 || row > static_cast<int>(t->size())) return nullptr;
    Value& r = (*t)[static_cast<std::size_t>(row - 1)];
    return r.isArray() ? r.arr().get() : nullptr;
}

}  // namespace

// An out-of-range row or item gives the default Value (nil), not an error.
Value tableItem(std::string_view table, int row, int item) {
    auto* r = rowOf(table, row);
    if (!r || item < 1 || item > static_cast<int>(r->size())) return {};
    return (*r)[static_cast<std::size_t>(item - 1)];
}

// A write past the row's last item grows the row to `item` items: item 25 on a 20-item row resizes
// it to 25, with nil in 21 to 24. A missing row or an item below 1 is ignored, and rows are never
// added.
void setTableItem(std::string_view table, int row, int item, Value value) {
    auto* r = rowOf(table, row);
    if (!r || item < 1) return;
    if (item > static_cast<int>(r->size())) r->resize(static_cast<std::size_t>(item));
    (*r)[static_cast<std::size_t>(item - 1)] = std::move(value);
}

int tableRows(std::string_view table) {
    const auto t = tableRef(table);
    return t ? static_cast<int>(t->size()) : 0;
}

// Every row, the first included, can hold a handle: a check that refused
// row 1 would report the socket listener as never running, so switching it
// on again would add a second listener task.
bool handleValid(std::string_view table, int row, const Value& handle) {
    // The row bound is checked against the table's current size, so a row number outside the table
    // as it is now is refused.
    return row >= 1 && row <= tableRows(table) && handle.isNumber() && handle.num() > 0;
}

// Returns 0 when the date is not a date or is empty, or the time is not text of at least 8
// characters.
double secondsPast(const Value& endDate, const Value& endTime) {
    if (!endDate.isDate() || endDate.date().empty() || !endTime.isString() || endTime.str().size() < 8) return 0;
    const std::string& t = endTime.str();
    // Reads the two digits at `at`, so positions 0, 3 and 6 give hours, minutes and seconds of
    // "HH:MM:SS".
    auto two = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    const double endSecs = two(0) * 3600.0 + two(3) * 60.0 + two(6);
    // Whole days count 86400 s each, then the end time's seconds are subtracted from the current
    // whole seconds since midnight: an end of 23:59:50 yesterday, seen at 00:00:10 today, gives
    // 86400 + 10 - 86390 = 20.
    const double days = rt::today().julian - endDate.date().julian;
    return days * 86400.0 + std::floor(rt::secondsSinceMidnight()) - endSecs;
}

void stampAfter(double seconds, Value& date, Value& time) {
    // The fraction of `seconds` is dropped for the clock time, while the day offset below uses the
    // full value.
    const auto at = rt::clock().now() + std::chrono::seconds(static_cast<long long>(seconds));
    const auto tt = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The day offset is the number of midnights between now and the target: at 23:00:00 (82800 s)
    // plus 7200 s, floor(90000 / 86400) = 1, so tomorrow's date with the time 01:00:00.
    const auto dayDiff = static_cast<std::int32_t>(std::floor((rt::secondsSinceMidnight() + seconds) / 86400.0));
    date = Value(rt::Date{rt::today().julian + dayDiff});
    time = Value(std::string(buf));
}

void SUPINT_GLOBAIS() {
    // Declared as an empty array; its rows come from SUPINT_ARRAY_ROTINAS.
    rt::declareGlobal("V_BKGR", Value::array());
    // Each row-number global gets its position in kBkgrRows plus one, the same 1..5 as the bkgr
    // row constants, which hold only while the list keeps this order.
    for (std::size_t i = 0; i < std::size(kBkgrRows); ++i)
        rt::declareGlobal(kBkgrRows[i].global, static_cast<int>(i + 1));
    rt::declareGlobal("VBKGRAVULSAS", Value::array());
    rt::declareGlobal("VBKGRAVULSASEQ", 0);
    rt::declareGlobal("VBKGRAVULPOSI", 0);
    rt::declareGlobal("VBKGR_SKTESP_ARQINICIO", rt::nameText("VTMP") + "SocketPorta");
    rt::declareGlobal("VBKGR_SKTESP_MOSTRAR", "S");
    rt::declareGlobal("VBKGR_SKTESP_LIN", 20);
    rt::declareGlobal("VBKGR_SKTESP_COL", 1);
    rt::declareGlobal("VBKGR_SKTESP_REQSEQ", 1);
    rt::declareGlobal("VBKGR_SKTESP_ORIGEM", "");
    // These four start as nil.
    for (auto name : {"VBKGR_SKTESP_REQCLI", "VBKGR_SKTESP_REQTAS", "VBKGR_SKTESP_REQIDL", "VBKGR_SKTESP_ARQDESLIGA"})
        rt::declareGlobal(name, Value());
    // The clock's globals are declared along with V_BKGR's.
    SUPINT_RELOGIO_GLOBAIS();
}

void SUPINT_ARRAY_ROTINAS() {
    rt::Array rows;
    for (const auto& r : kBkgrRows) {
        // Each row has 20 items; only the seven set below get values, and the start and end stamps
        // stay nil. Task and Idle 0 are handles that handleValid refuses.
        rt::Array row = blankRow(bkgr::Items);
        row[bkgr::Menu - 1] = r.menu;
        row[bkgr::Task - 1] = 0;
        row[bkgr::Idle - 1] = 0;
        row[bkgr::State - 1] = "D";
        row[bkgr::Interval - 1] = r.intervalMs;
        row[bkgr::MaxSecs - 1] = r.maxSecs;
        row[bkgr::Starter - 1] = r.starter;
        rows.push_back(Value::array(std::move(row)));
    }
    rt::setName("V_BKGR", Value::array(std::move(rows)));
}

Value SUPINT_ROTINA_DADOS_DE_TODAS_EM_ARRAY() {
    rt::Array rows;
    int n = 0;
    for (const auto& r : kBkgRows) {
        // n is the 1-based row number, also written as text into RowText.
        ++n;
        rt::Array row = blankRow(bkg::Items);
        row[bkg::Kind - 1] = "B";
        row[bkg::Task - 1] = 0;
        row[bkg::Idle - 1] = 0;
        row[bkg::RowText - 1] = std::to_string(n);
        row[bkg::State - 1] = "D";
        row[bkg::Interval - 1] = r.intervalMs;
        row[bkg::Starter - 1] = r.starter;
        row[bkg::Finisher - 1] = "";
        // Status rows 9..17 of the screen at column 10.
        row[bkg::Status - 1] = rt::arr({8 + n, 10, r.label, "time()"});
        // Only the first three rows get a count of 3; the others get 0.
        row[bkg::Count - 1] = n <= 3 ? 3 : 0;
        row[bkg::Label - 1] = r.label;
        row[bkg::Colour - 1] = "W+/B";
        row[bkg::Menu - 1] = r.menu;
        row[bkg::Description - 1] = r.menu;
        row[bkg::MaxSecs - 1] = r.maxSecs;
        rows.push_back(Value::array(std::move(row)));
    }
    return Value::array(std::move(rows));
}

void SUPINT_VAR_GLOBAIS() {
    for (std::size_t i = 0; i < std::size(kBkgRows); ++i)
        rt::declareGlobal(kBkgRows[i].global, static_cast<int>(i + 1));
    // V__BKG is built once here; the menu below reads kBkgRows directly, so later changes to
    // V__BKG rows do not reach it.
    rt::declareGlobal("V__BKG", SUPINT_ROTINA_DADOS_DE_TODAS_EM_ARRAY());
    rt::declareGlobal("V__BKG_TEMPO_SEM_ROTINAS", 0);
    rt::declareGlobal("V__BKG_TEMPO_PADRAO_ROTINAS", 60);
    rt::declareGlobal("V__BKG_SEQ", 0);
    rt::declareGlobal("V__BKG_SIT", "D");
    rt::declareGlobal("V__BKG_SETBACK", false);
    rt::declareGlobal("V__BKG__IDLE", 0);
    rt::declareGlobal("V__BKG__TASK", 0);
}

void SUPINT_RELOGIO_GLOBAIS() {
    rt::declareGlobal("VBKGR_RELOGIO_PODE_USAR", "S");
    rt::declareGlobal("VBKGR_RELOGIO_NIDLE", 0);
    rt::declareGlobal("VBKGR_RELOGIO_NTASK", 0);
    rt::declareGlobal("VBKGR_RELOGIO_PRIM", "S");
    rt::declareGlobal("VBKGR_RELOGIO_TEMPODECORRIDO", 0);
    rt::declareGlobal("VBKGR_RELOGIO_VTC", Value());
    rt::declareGlobal("VBKGR_RELOGIO_TELA", Value());
}

Value SUPINT_MENU_DAS_ROTINAS() {
    std::size_t longest = 0;
    // The longest menu text in the list has 36 characters, so every item is padded to 37.
    for (const auto& r : kBkgRows) longest = std::max(longest, std::string_view(r.menu).size());
    rt::Array items;
    for (const auto& r : kBkgRows) {
        std::string text(r.menu);
        // Pads with spaces and never cuts, as no text is longer than `longest`, so each item ends
        // with at least one space.
        text.resize(longest + 1, ' ');
        items.push_back(text);
    }
    // The extra option is added unpadded, after the nine task items.
    items.push_back(" O. Outras Opcoes ");
    return Value::array(std::move(items));
}

}  // namespace rvz
