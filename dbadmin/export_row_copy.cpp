#include "dbadmin/export_row_copy.h"

#include "dbadmin/export_columns.h"
#include "dbadmin/export_texts.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace tx = export_texts;

namespace {

constexpr int kValueRefused = 1021;  // the driver's sub-code for a value its column cannot hold

std::string keyText(const rt::Value& v) {
    if (v.isString()) return v.str();
    return rt::padConv(v);
}

// Errors the driver raised after logging them itself (a statement the
// database refused): their text is in "sqlerror.log" already.
bool loggedByDriver(const rt::Error& e) { return e.description.ends_with(" - RollBack executed."); }

}  // namespace

std::vector<ExportFieldCopy> exportFieldMap(const rt::WorkArea& src, const rt::WorkArea& dst) {
    std::vector<ExportFieldCopy> map;
    const auto& fields = src.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int j = dst.fieldPos(fields[i].name);
        if (j <= 0) continue;
        const rt::FieldInfo& column = dst.fields()[static_cast<std::size_t>(j - 1)];
        map.push_back({static_cast<int>(i + 1), j, column.type == 'M', rt::UPPER(column.name),
                       decimalsShortOfField(fields[i], column), fields[i].dec});
    }
    return map;
}

std::optional<std::string> unfitValue(const ExportFieldCopy& f, const rt::Value& v) {
    if (f.columnDecimals < 0) return std::nullopt;
    return digitsPastColumn(f.name, f.fieldDecimals, f.columnDecimals, v);
}

ExportRowCopier::ExportRowCopier(int sourceArea, int destArea, const std::string& keyExpression,
                                 const std::string& file, ExportReport& report)
    : src_(*rt::workAreas().area(sourceArea)),
      dst_(*rt::workAreas().area(destArea)),
      sourceArea_(sourceArea),
      key_(rt::ALLTRIM(keyExpression)),
      file_(file),
      report_(report),
      map_(exportFieldMap(src_, dst_)) {
    table_ = SR_GETWORKAREA(destArea);
    conn_ = table_ ? table_->oSql : nullptr;
}

ExportRowCopier::Outcome ExportRowCopier::copy(std::int64_t recno) {
    rt::AreaSelect onSource(sourceArea_);
    if (conn_) conn_->clearRefusal();
    bool passed = false;
    std::optional<rt::Error> error = rt::protect([&] {
        SR_BEGINTRANSACTION();
        if (table_) table_->SetAppendRecno(recno);
        if (!dst_.append(true)) {
            rt::Error e;
            e.genCode = rt::gencode::AppendLock;
            e.description = "append refused";
            rt::raise(e);
            return;
        }
        for (const ExportFieldCopy& f : map_) {
            rt::Value v = src_.getValue(f.from);
            if (std::optional<std::string> why = unfitValue(f, v)) {
                // Refused as the driver refuses a value its column cannot hold.
                rt::Error e;
                e.genCode = rt::gencode::DataWidth;
                e.subCode = kValueRefused;
                e.subSystem = kDriverName;
                e.description = *why;
                rt::raise(e);
                return;
            }
            if (f.memo && v.isString() && !v.isMemo()) v = rt::Value::memo(v.str());
            dst_.putValue(f.to, v);
        }
        rt::workAreas().commitAll();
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
    if (!error && passed) return Outcome::Copied;
    if (conn_ && conn_->sessionLost()) {
        // Not a refused row: the server or the session is gone.
        lostReason_ = error ? error->description : conn_->cSQLError;
        return Outcome::Lost;
    }
    const Refusal why =
        conn_ ? (table_ ? table_->refusalOnTable(conn_->lastRefusal()) : conn_->lastRefusal()) : Refusal{};
    if (why.kind == RefusalKind::Statement) {
        // Not the row's fault: every row after it would meet the same.
        failureReason_ = why.reason;
        return Outcome::Failed;
    }
    std::optional<std::string> reason;
    if (error && !loggedByDriver(*error)) reason = rt::errorText(*error);
    // A row the server refused is listed with the server's own words (the
    // driver's error puts its message and the statement around them, which
    // "sqlerror.log" keeps); one refused before the server saw it, with the
    // reason it was refused for.
    std::string words = error ? error->description : conn_ ? conn_->cSQLError : std::string();
    if (why.kind == RefusalKind::Row && !why.reason.empty()) words = why.reason;
    refused(reason, words);
    return Outcome::Refused;
}

void ExportRowCopier::refused(const std::optional<std::string>& reason, const std::string& words) {
    if (reason)
        SR_MSGLOGFILE({rt::Value(std::string(tx::kRegistro) + std::to_string(src_.recNo()) +
                                 std::string(tx::kDoArquivo) + file_ + std::string(tx::kNaoExportado) + *reason)});
    // Without a key the report names the row by its record number.
    std::string value;
    if (!key_.empty()) {
        if (!compiledKey_) compiledKey_ = rt::compileExpression(key_);
        rt::AreaSelect onSource(sourceArea_);
        rt::protect([&] {
            if (compiledKey_->ok()) value = keyText(compiledKey_->block->eval({}));
        });
    }
    report_.addFailedRow(src_.recNo(), value, key_, words.empty() ? reason.value_or(std::string()) : words);
}

}  // namespace rvz
