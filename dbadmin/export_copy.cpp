#include "dbadmin/export_copy.h"

#include <optional>
#include <utility>
#include <vector>

#include "dbadmin/export_texts.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace tx = export_texts;

namespace {

struct FieldCopy {
    int from;
    int to;
    bool memo;  // the destination is a memo: its text is kept as it is, trailing blanks included
};

// Source field -> destination field, worked out once per file so the row
// loop does no name lookups.
std::vector<FieldCopy> fieldMap(const rt::WorkArea& src, const rt::WorkArea& dst) {
    std::vector<FieldCopy> map;
    const auto& fields = src.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int j = dst.fieldPos(fields[i].name);
        if (j <= 0) continue;
        const bool memo = dst.fields()[static_cast<std::size_t>(j - 1)].type == 'M';
        map.push_back({static_cast<int>(i + 1), j, memo});
    }
    return map;
}

std::string keyText(const rt::Value& v) {
    if (v.isString()) return v.str();
    return rt::padConv(v);
}

}  // namespace

ExportCopyResult copiarRegistros(int sourceArea, int destArea, const std::string& keyExpression, ExportReport& report,
                                 const std::function<void(std::int64_t)>& progress) {
    RT_ROUTINE("EXPORTAR__COPIAR");
    ExportCopyResult out;
    rt::WorkAreas& areas = rt::workAreas();
    rt::WorkArea* src = areas.area(sourceArea);
    rt::WorkArea* dst = areas.area(destArea);
    if (!src || !dst) return out;
    const auto map = fieldMap(*src, *dst);
    const std::string key = rt::ALLTRIM(keyExpression);
    std::optional<rt::CompiledExpression> compiledKey;

    rt::AreaSelect onSource(sourceArea);
    std::int64_t counter = 0;
    for (src->goTop(); !src->eof(); src->skip(1)) {
        if (progress) progress(++counter);
        bool passed = false;
        std::optional<rt::Error> error = rt::protect([&] {
            SR_BEGINTRANSACTION();
            if (!dst->append(true)) {
                rt::Error e;
                e.genCode = rt::gencode::AppendLock;
                e.description = "append refused";
                rt::raise(e);
                return;
            }
            for (const FieldCopy& f : map) {
                rt::Value v = src->getValue(f.from);
                if (f.memo && v.isString() && !v.isMemo()) v = rt::Value::memo(v.str());
                dst->putValue(f.to, v);
            }
            areas.commitAll();
            rt::setName("V_PASSOU_BD", true);
            passed = SR_COMMITTRANSACTION();
        });
        if (error || !passed) {
            rt::setName("V_PASSOU_BD", false);
            // The rollback itself may meet a broken connection: the row is
            // refused either way, and the next one starts clean.
            rt::protect([] { SR_ROLLBACKTRANSACTION(); });
        }
        rt::protect([] { SR_ENDTRANSACTION(); });
        if (!error && passed) {
            ++out.copied;
            continue;
        }
        if (SR_CONNECTION* c = SR_GETCNN(); c && c->sessionLost()) {
            // Not a refusal of this row: the server is gone and would
            // "refuse" every row left, so that a run that failed looks like
            // one with duplicate keys.  The copy stops with the error (an
            // unattended run ends there, with status 1).
            out.sessionLost = true;
            rt::Error e;
            e.genCode = rt::gencode::DriverError;
            e.subSystem = "SQLDRV";
            e.operation = "EXPORTAR__COPIAR";
            e.description = std::string(tx::kConexaoPerdida) + std::to_string(src->recNo()) + ": " + c->LastError();
            e.canDefault = true;
            rt::raise(std::move(e));
            return out;
        }
        ++out.refused;
        std::string value;
        if (key.empty()) {
            value = std::string(tx::kSemChave) + std::to_string(src->recNo());
        } else {
            if (!compiledKey) compiledKey = rt::compileExpression(key);
            rt::protect([&] {
                if (compiledKey->ok()) value = keyText(compiledKey->block->eval({}));
            });
        }
        report.addFailedRow(src->recNo(), value, key);
    }
    return out;
}

}  // namespace rvz
