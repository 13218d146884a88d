/*
 * Finds a code in the current work area, either by an exact seek on an order or by reading every
 * row. PosicaoGuardada saves the area's order and record and restores them at the end of its
 * scope, so a search leaves no trace.
 */
#include "form/form_lookup.h"

#include "runtime/rdd.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {
// "ABC  " becomes "ABC", and text that is all blanks becomes empty.
std::string semBrancosFinais(const std::string& s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}
bool mesmoValor(const rt::Value& a, const rt::Value& b) {
    // Text compares without trailing blanks, so "12 " matches "12". Values of different kinds fall
    // through to identical().
    if (a.isString() && b.isString()) return semBrancosFinais(a.str()) == semBrancosFinais(b.str());
    if (a.isNumber() && b.isNumber()) return a.num() == b.num();
    if (a.isDate() && b.isDate()) return a.date() == b.date();
    return a.identical(b);
}
}  // namespace

PosicaoGuardada::PosicaoGuardada() {
    rt::WorkArea* wa = rt::currentArea();
    // With no current area, area_ stays 0 and the destructor does nothing.
    if (!wa) return;
    area_ = wa->areaNumber();
    ordem_ = rt::Value(static_cast<std::int64_t>(wa->currentOrder()));
    registro_ = wa->recNo();
}

PosicaoGuardada::~PosicaoGuardada() {
    if (area_ == 0) return;
    rt::WorkArea* wa = rt::workAreas().area(area_);
    if (!wa) return;
    try {
        // The order is set again only when it has changed. The record is always moved back.
        if (wa->currentOrder() != ordem_.toInt()) wa->orderListFocus(ordem_);
        wa->goTo(registro_);
    } catch (...) {
        // Putting the position back must never hide the fault that is
        // unwinding the caller.
    }
}

bool procurarCodigo(int order, std::string_view field, const rt::Value& key) {
    rt::WorkArea* wa = rt::currentArea();
    if (!wa) return false;
    const rt::Value contagem = wa->orderInfo(rt::dboi::OrderCount);
    // The seek is used only when the table has at least `order` orders; for example, order 1 needs
    // one order. The controlling order stays switched afterwards.
    if (order > 0 && contagem.isNumber() && contagem.toInt() >= order) {
        wa->orderListFocus(rt::Value(static_cast<std::int64_t>(order)));
        wa->seek(key, false, false);
        return wa->found();
    }
    // Without a field name the code is the first field (the key of the
    // suite's tables).
    const int pos = field.empty() ? (wa->fieldCount() > 0 ? 1 : 0) : wa->fieldPos(field);
    // A field name the table lacks gives pos 0, and the answer is not found.
    if (pos == 0) return false;
    for (wa->goTop(); !wa->eof(); wa->skip(1))
        if (mesmoValor(wa->getValue(pos), key)) return true;
    return false;
}

}  // namespace rvz
