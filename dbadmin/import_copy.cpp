#include "dbadmin/import_copy.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "dbadmin/import_cells.h"
#include "dbadmin/import_direct.h"
#include "dbadmin/import_fields.h"
#include "dbadmin/import_files.h"
#include "dbadmin/import_install.h"
#include "dbadmin/import_texts.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/dbf_field.h"
#include "runtime/dbf_header.h"
#include "runtime/error.h"
#include "runtime/memo.h"
#include "runtime/rdd.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

namespace fs = std::filesystem;
namespace tx = import_texts;

constexpr const char* kAliasOrigem = "arq_orig";
constexpr std::int64_t kProgressMs = 100;
constexpr const char* kAliasNovo = "novo";
constexpr int kStreamPage = 5000;  // rows per page where the server sends them in pages

std::string errorWords(const rt::Error& e) { return e.description.empty() ? rt::errorText(e) : e.description; }

// The DBF driver the new file is written with: the run-time's default when
// that is a DBF driver (it always is in this program).
std::string dbfDriver() {
    const std::string d = rt::defaultRdd();
    return d.rfind("DBF", 0) == 0 ? d : std::string("DBFNTX");
}

// The files of one DBF table: "<base>.dbf" and its memo "<base>.dbt".
struct TableFiles {
    std::string dbf, dbt;
    explicit TableFiles(const std::string& base) : dbf(base + ".dbf"), dbt(base + ".dbt") {}
    void remove() const {
        std::error_code ec;
        fs::remove(dbf, ec);
        fs::remove(dbt, ec);
    }
};

// A value as the report shows it: numbers with all their digits, never
// the stars of a picture that is too narrow (NaN, 1e+308 by their names and
// exponents).
std::string reportedValue(const rt::Value& v) {
    if (v.isNumber()) {
        std::string out;
        const int dec = v.numInfo().isInt ? 0 : std::max<int>(0, v.numInfo().dec);
        if (rt::dbf::formatNumber(v, 40, std::min(dec, 15), out)) return rt::ALLTRIM(out);
        return numberText(v);
    }
    return rt::ALLTRIM(rt::toText(v));
}

// Runs `body` catching a raised run-time error; answers its words, or ""
// when the body finished without one.
std::string guarded(const std::function<void()>& body) {
    if (std::optional<rt::Error> e = rt::protect(body)) return errorWords(*e);
    return {};
}

// The image of a new record in the file being written: where each field
// stands in it (the deleted mark first, then the fields in their order, as
// the DBF format lays them out) and the blank record the driver appends,
// taken once.  Unusable (every field then goes by itself) when the file's
// records are not laid out so.
class RecordImage {
public:
    bool ready() const { return ready_; }
    bool usable() const { return usable_; }

    // Right after the first append: the blank record is current.
    void setUp(rt::WorkArea& target) {
        ready_ = true;
        std::size_t at = 1;
        offsets_.assign(1, 0);
        for (const rt::FieldInfo& f : target.fields()) {
            offsets_.push_back(at);
            at += static_cast<std::size_t>(f.len);
        }
        blank_ = target.getRec();
        const rt::Value size = target.info(rt::dbi::RecSize);
        usable_ = target.info(rt::dbi::CanPutRec).isLogical() && target.info(rt::dbi::CanPutRec).logical() &&
                  size.isNumber() && static_cast<std::size_t>(size.toInt()) == at && blank_.size() == at;
        image_ = blank_;
    }

    // The blank record to fill, and field i's place in it (1-based).
    char* start() {
        std::memcpy(image_.data(), blank_.data(), blank_.size());
        return image_.data();
    }
    std::size_t offset(std::size_t field) const { return offsets_[field]; }
    std::string_view bytes() const { return image_; }

private:
    bool ready_ = false;
    bool usable_ = false;
    std::vector<std::size_t> offsets_;
    std::string blank_;
    std::string image_;
};

class TableCopy {
public:
    TableCopy(const ImportNames& names, int connection, const ImportHooks& hooks)
        : names_(names),
          connection_(connection),
          hooks_(hooks),
          temp_(importTemporaryBase(names.dbf)),
          final_(names.dbf) {}

    ~TableCopy() {
        rt::workAreas().closeAlias(kAliasNovo);
        rt::workAreas().closeAlias(kAliasOrigem);
        if (!installed_) temp_.remove();
    }

    ImportOutcome run() {
        ImportOutcome out;
        std::error_code ec;
        const bool earlier = fs::exists(fs::symlink_status(final_.dbf, ec));
        // What imports of the table killed on the way left is gone first;
        // the older files' memory is let go while the rows come.
        removeLeftImportFiles(names_.dbf);
        CachedPagesDrop pages({final_.dbf, final_.dbt});
        out.problem = openSource();
        if (out.problem.empty()) out.problem = createTarget();
        if (out.problem.empty()) out.problem = openTarget();
        if (out.problem.empty()) out.problem = copyRows(out.rows);
        if (out.problem.empty() && widening_) out.problem = copyWidened(out.rows);
        if (out.problem.empty()) leftOut_ = rowsLeftOut(out.rows);
        rt::workAreas().closeAlias(kAliasNovo);
        rt::workAreas().closeAlias(kAliasOrigem);
        pages.finish();
        if (out.problem.empty()) out.problem = install();
        out.ok = out.problem.empty();
        out.newDbfNotOpened = newDbfNotOpened_;
        if (!out.ok && earlier) out.problem += tx::kArquivoAnteriorMantido;
        if (out.ok) {
            out.widened = widened_;
            out.changed = changedLines();
            out.changedCount = changedCount_;
            out.leftOut = leftOut_;
            out.older = std::move(older_);
        }
        return out;
    }

private:
    std::string openSource() {
        SQLDRV_REGISTER();
        rt::workAreas().closeAlias(kAliasOrigem);
        rt::OpenInfo info;
        info.name = names_.table;
        info.alias = kAliasOrigem;
        info.shared = true;
        info.readOnly = true;
        info.connection = connection_;
        info.driver = kDriverName;
        info.area = rt::workAreas().area(1) ? rt::workAreas().freeArea() : 1;
        bool opened = false;
        std::string err = guarded([&] { opened = rt::workAreas().use(info); });
        source_ = opened ? rt::workAreas().byAlias(kAliasOrigem) : nullptr;
        sourceArea_ = opened ? rt::workAreas().areaOfAlias(kAliasOrigem) : 0;
        if (!source_) return std::string(tx::kNaoAbriuTabela) + names_.table + (err.empty() ? "" : ": " + err);
        if (hooks_.opened) hooks_.opened(source_->recCount());
        return {};
    }

    std::string createTarget() {
        fields_ = source_->fields();
        // A column no DBF field holds is named with its type.
        if (SR_WORKAREA* table = SR_GETWORKAREA(sourceArea_))
            for (const SR_COLUMN& c : table->aFields)
                if (c.special == -30 && c.iniField > 0)
                    return std::string(tx::kAColuna) + c.name + std::string(tx::kTipoXml);
        // A name no DBF field takes is told before any row is read, by the
        // rule it breaks, as the file's creation would tell it.
        for (const rt::FieldInfo& f : fields_)
            if (const std::string why = rt::dbf::newFieldNameProblem(f.name); !why.empty())
                return std::string(tx::kNaoCriouDbf) + final_.dbf + ": field " + f.name + ": " + why;
        if (std::string p = fitNumericFields(*source_, fields_, names_.table, widened_); !p.empty()) return p;
        return makeTarget();
    }

    std::string makeTarget() {
        rt::OpenInfo info;
        info.name = temp_.dbf;
        info.alias = kAliasNovo;
        info.driver = dbfDriver();
        info.shared = false;
        info.createNew = true;  // never a file or link someone left under the name
        bool created = false;
        std::string err = guarded([&] { created = rt::workAreas().create(info, fields_, false); });
        if (!created) return std::string(tx::kNaoCriouDbf) + final_.dbf + (err.empty() ? "" : ": " + err);
        running_.take(temp_.dbf);
        hasMemo_ = fs::exists(temp_.dbt);
        return {};
    }

    std::string openTarget() {
        while (true) {
            rt::workAreas().closeAlias(kAliasNovo);
            rt::OpenInfo info;
            info.name = temp_.dbf;
            info.alias = kAliasNovo;
            info.driver = dbfDriver();
            info.shared = false;
            info.bufferAppends = true;  // a new file that only receives appends
            info.area = rt::workAreas().freeArea();
            bool opened = false;
            std::string err = guarded([&] { opened = info.area > 0 && rt::workAreas().use(info); });
            target_ = opened ? rt::workAreas().byAlias(kAliasNovo) : nullptr;
            if (target_) return {};
            if (!hooks_.retryOpen || !hooks_.retryOpen(final_.dbf)) {
                newDbfNotOpened_ = true;
                return std::string(tx::kNaoAbriuDbf) + final_.dbf + (err.empty() ? "" : ": " + err);
            }
        }
    }

    std::string copyRows(std::int64_t& written) {
        // Fields are matched by name; the positions are found once.
        const int count = target_->fieldCount();
        std::vector<int> from(static_cast<std::size_t>(count) + 1, 0);
        for (int i = 1; i <= count; ++i) from[static_cast<std::size_t>(i)] = source_->fieldPos(target_->fieldName(i));
        problem_.clear();
        std::string err = guarded([&] {
            if (SR_WORKAREA* table = SR_GETWORKAREA(sourceArea_)) copyStreamed(*table, from, written);
            else copyByNavigation(from, written);
            if (!problem_.empty() || widening_) return;
            progress(written, true);
            if (!target_->flush()) problem_ = std::string(tx::kFalhaNaCopia) + names_.table;
        });
        if (!err.empty()) return std::string(tx::kFalhaNaCopia) + names_.table + ": " + err;
        return problem_;
    }

    // What putChecked did with a value.
    enum class Put { Done, Widen, Failed };

    // A value into field i of the new record, unless the field cannot hold
    // it: a number then widens the field (once), anything else leaves the
    // table out with the reason in problem_.
    Put putChecked(int i, const rt::Value& v, std::int64_t recno, std::uint64_t& memoBytes, bool sureFit) {
        if (v.isNil()) return Put::Done;  // SQL NULL: the blank the new record already has
        const rt::FieldInfo& f = target_->fields()[static_cast<std::size_t>(i - 1)];
        if (!sureFit && !valueFitsDbfField(v, f.type, f.len, f.dec)) {
            if (mayWiden_ && v.isNumber() && (f.type == 'N' || f.type == 'F')) return Put::Widen;
            problem_ = noRoom(f, recno, reportedValue(v));
            return Put::Failed;
        }
        if (f.type == 'M' && v.isString()) {
            // A memo longer than a read takes, or one that takes the
            // record's memos past what they may hold together, could
            // never be read back from the file.
            const std::uint64_t size = v.str().size();
            memoBytes += size;
            const bool alone = size > rt::dbf::kMaxMemoBytes;
            if (alone || memoBytes > rt::dbf::kMaxRecordMemoBytes) {
                problem_ =
                    std::string(tx::kNaoCabe) + f.name + std::string(tx::kMemoAte) +
                    (alone ? rt::dbf::memoSizeText(rt::dbf::kMaxMemoBytes) + std::string(tx::kPorMemo)
                           : rt::dbf::memoSizeText(rt::dbf::kMaxRecordMemoBytes) + std::string(tx::kPorRegistro)) +
                    std::string(tx::kDoRegistro) + std::to_string(recno) + std::string(tx::kDaTabela) + names_.table +
                    ": " + std::to_string(size) + std::string(tx::kBytes) +
                    (!alone && memoBytes > size ? ", " + std::to_string(memoBytes) + std::string(tx::kComOutrosMemos)
                                                : std::string());
                return Put::Failed;
            }
        }
        if (!target_->putValue(i, v)) {
            problem_ = std::string(tx::kFalhaNaCopia) + names_.table;
            return Put::Failed;
        }
        return Put::Done;
    }

    // "Valor nao cabe no campo C003 (10,2) do registro 4 da tabela m001_DBF: 1.5"
    std::string noRoom(const rt::FieldInfo& f, std::int64_t recno, const std::string& value) const {
        return std::string(tx::kNaoCabe) + f.name + " (" + std::to_string(f.len) + "," + std::to_string(f.dec) + ")" +
               std::string(tx::kDoRegistro) + std::to_string(recno) + std::string(tx::kDaTabela) + names_.table + ": " +
               value;
    }

    // The rows of a table read other than as one stream (a work area of
    // another driver): field by field, as values.
    void copyByNavigation(const std::vector<int>& from, std::int64_t& written) {
        const int count = target_->fieldCount();
        for (source_->goTop(); !source_->eof(); source_->skip(1)) {
            const std::int64_t recno = source_->recNo();
            if (widening_) {
                for (auto& [i, seen] : widening_->fields)
                    if (const int src = from[static_cast<std::size_t>(i)]; src > 0)
                        if (const rt::Value v = source_->getValue(src); v.isNumber()) seen.see(v, recno);
                continue;
            }
            progress(written + 1);
            if (!target_->append(true)) {
                problem_ = std::string(tx::kFalhaNaCopia) + names_.table;
                return;
            }
            std::uint64_t memoBytes = 0;
            for (int i = 1; i <= count; ++i) {
                const int src = from[static_cast<std::size_t>(i)];
                if (src == 0) continue;
                const Put put = putChecked(i, source_->getValue(src), recno, memoBytes, false);
                if (put == Put::Failed) return;
                if (put == Put::Widen) {
                    startWidening();
                    break;
                }
            }
            if (widening_) {
                // This row is measured with the rest.
                for (auto& [i, seen] : widening_->fields)
                    if (const int src = from[static_cast<std::size_t>(i)]; src > 0)
                        if (const rt::Value v = source_->getValue(src); v.isNumber()) seen.see(v, recno);
                continue;
            }
            if (source_->deleted()) target_->deleteRec();
            ++written;
        }
    }

    // How the cells of one column go into field i of the new file.
    struct FieldRead {
        int column = 0;                   // the source column (in the SQL work area's columns), 0 for none
        const FieldInfo* cell = nullptr;  // how the driver describes its cells
        DirectField direct;               // plain cells straight from the server's text
        CellCheck check;                  // what is told of a cell
        bool number = false;              // a number field: written from the digits of the server's text
    };

    // The rows as the server sends them, each read once: plain cells go from
    // the server's text straight into an image of the new record, written
    // whole, numbers digit for digit; the others then field by field.
    void copyStreamed(SR_WORKAREA& table, const std::vector<int>& from, std::int64_t& written) {
        const std::size_t fields = from.size();
        std::vector<FieldRead> reads(fields);
        std::vector<int> wanted;  // only the columns written (no computed key columns)
        for (std::size_t i = 1; i < fields; ++i) {
            reads[i].column = table.ColumnOfField(from[i]);
            if (reads[i].column > 0) wanted.push_back(reads[i].column);
        }
        const std::vector<SureFit> sure = sureFits(from);
        // MySQL/MariaDB send a logical as its tinyint's number.
        const bool numberLogical =
            table.oSql && (table.oSql->nSystemID == sysid::MySQL || table.oSql->nSystemID == sysid::MariaDB);
        bool planned = false;
        RecordImage image;
        std::vector<char> stored(fields, 0);  // field i is in the image
        std::vector<int> places;              // where the row keeps the text of field i's column
        std::vector<CellText> texts;
        std::string shown;
        rt::Value cell;
        const auto textOf = [](const CellText& t) { return std::string_view(t.data ? t.data : "", t.len); };
        // Every numeric field of a widening table is measured from the
        // server's digits (values where the row keeps no text).
        const auto measureRow = [&](const SR_WORKAREA::StreamedRow& row) {
            for (auto& [i, seen] : widening_->fields) {
                const FieldRead& r = reads[static_cast<std::size_t>(i)];
                if (r.column == 0) continue;
                const CellText& t = texts[static_cast<std::size_t>(i)];
                if (t.ok && r.cell) {
                    if (!t.data) continue;
                    if (const std::optional<NumberDigits> n = cellDigits(*r.cell, textOf(t), shown))
                        seen.see(*n, shown, row.recno());
                    continue;
                }
                if (const rt::Value v = row.value(r.column); v.isNumber()) seen.see(v, row.recno());
            }
        };
        const bool read = table.StreamCells(
            [&](const SR_WORKAREA::StreamedRow& row) {
                if (!planned) {
                    std::vector<int> columns(fields, 0);
                    for (std::size_t i = 1; i < fields; ++i) {
                        FieldRead& r = reads[i];
                        r.cell = r.column > 0 ? row.field(r.column) : nullptr;
                        if (!r.cell) continue;
                        const rt::FieldInfo& f = target_->fields()[i - 1];
                        r.direct = DirectField(*r.cell, f);
                        r.check = CellCheck(*r.cell, numberLogical);
                        r.number = r.cell->sqlType == 2 && (f.type == 'N' || f.type == 'F');
                        columns[i] = r.column;
                    }
                    places = row.textColumns(columns);
                    planned = true;
                }
                row.texts(places, texts);
                const std::int64_t recno = row.recno();
                if (widening_) {
                    measureRow(row);
                    return true;
                }
                progress(written + 1);
                if (!target_->append(true)) {
                    problem_ = std::string(tx::kFalhaNaCopia) + names_.table;
                    return false;
                }
                // The plain cells and the numbers that fit, into the image.
                if (!image.ready()) image.setUp(*target_);
                if (image.usable()) {
                    char* rec = image.start();
                    bool any = false;
                    for (std::size_t i = 1; i < fields; ++i) {
                        const CellText& t = texts[i];
                        const FieldRead& r = reads[i];
                        stored[i] = 0;
                        if (!t.ok || !r.cell) continue;
                        char* at = rec + image.offset(i);
                        if (!r.direct.none() && r.direct.write(textOf(t), t.data == nullptr, at)) {
                            stored[i] = 1;
                        } else if (r.number) {
                            const rt::FieldInfo& f = target_->fields()[i - 1];
                            const std::optional<NumberDigits> n =
                                t.data ? cellDigits(*r.cell, textOf(t), shown) : readNumberDigits("0");
                            stored[i] = n && writeNumberDigits(*n, f.len, f.dec, at);
                        }
                        any = any || stored[i];
                    }
                    if (any && !target_->putRec(image.bytes())) {
                        problem_ = std::string(tx::kFalhaNaCopia) + names_.table;
                        return false;
                    }
                } else {
                    std::fill(stored.begin(), stored.end(), 0);
                }
                std::uint64_t memoBytes = 0;
                for (std::size_t i = 1; i < fields; ++i) {
                    const FieldRead& r = reads[i];
                    if (r.column == 0) continue;
                    const rt::FieldInfo& f = target_->fields()[i - 1];
                    const CellText& t = texts[i];
                    // A cell stored straight is one its field holds, but for
                    // characters the driver replaced.
                    if (stored[i] && !t.replaced) continue;
                    if (t.ok && !r.check.none())
                        if (const std::optional<CellChange> change = r.check.look(textOf(t), !t.data, t.replaced)) {
                            tell(f, static_cast<int>(i), recno, *change);
                            if (change->blank) continue;
                        }
                    if (stored[i]) continue;
                    if (t.ok && r.number && t.data && image.usable()) {
                        // A number no field of this size holds digit for digit.
                        const std::optional<NumberDigits> n = cellDigits(*r.cell, textOf(t), shown);
                        if (n && n->finite() && mayWiden_) {
                            startWidening();
                            measureRow(row);
                            return true;
                        }
                        problem_ = n && n->finite() ? noRoom(f, recno, quotedServerText(shown))
                                                    : noFieldHoldsValue(f, recno, shown);
                        return false;
                    }
                    if (t.ok && f.type == 'C' && t.data && !textFits(textOf(t), f.len)) {
                        problem_ = noRoom(f, recno, "'" + quotedServerText(textOf(t)) + "'");
                        return false;
                    }
                    cell = row.value(r.column);
                    const Put put = putChecked(static_cast<int>(i), cell, recno, memoBytes, sure[i].holds(cell));
                    cell = rt::Value();  // a memo of megabytes goes with its row
                    if (put == Put::Failed) return false;
                    if (put == Put::Widen) {
                        startWidening();
                        measureRow(row);
                        return true;
                    }
                }
                if (row.deleted()) target_->deleteRec();
                ++written;
                return true;
            },
            kStreamPage, wanted);
        if (!read && problem_.empty()) problem_ = std::string(tx::kFalhaNaCopia) + names_.table;
    }

    // The rows of the table the driver's rules left out of the copy, told
    // with why: those its deleted-flag column marks deleted ('T' or '*'),
    // those the history column DT__HIST keeps from the current view (the
    // earlier versions of a key).  The columns themselves are the driver's
    // and are not written.  One line each, "" for none.
    std::vector<std::string> rowsLeftOut(std::int64_t written) const {
        std::vector<std::string> out;
        SR_WORKAREA* table = SR_GETWORKAREA(sourceArea_);
        if (!table) return out;
        const std::int64_t deleted = table->nStreamSkippedDeleted;
        const std::int64_t history = table->HistoryRowsLeftOut();
        const std::int64_t total = written + deleted + std::max<std::int64_t>(history, 0);
        const auto line = [&](std::int64_t n, const std::string& why) {
            out.push_back(std::string(tx::kTabela) + names_.table + ": " + std::to_string(n) + std::string(tx::kDe) +
                          std::to_string(total) + std::string(tx::kRegistrosDeFora) + why);
        };
        if (deleted > 0)
            line(deleted,
                 std::string(tx::kMarcadosApagados) + table->cDeletedName + std::string(tx::kQueODriverReserva));
        if (history > 0)
            line(history, std::string(tx::kForaDoHistorico) + "DT__HIST" + std::string(tx::kQueODriverReserva));
        return out;
    }

    // A text longer than its field (trailing blanks do not count).
    static bool textFits(std::string_view text, int len) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return text.size() <= static_cast<std::size_t>(std::max(len, 0));
    }

    // "Nenhum campo numerico DBF guarda exatamente a coluna D: registro 3, NaN"
    std::string noFieldHoldsValue(const rt::FieldInfo& f, std::int64_t recno, std::string_view text) const {
        return std::string(tx::kNenhumCampoGuarda) + f.name + std::string(tx::kRegistroValor) + std::to_string(recno) +
               ", " + quotedServerText(text);
    }

    // A value written other than the server holds it: one line for the
    // report and the log, up to kMostChangesPerField of a field.
    void tell(const rt::FieldInfo& f, int field, std::int64_t recno, const CellChange& c) {
        ++changedCount_;
        int& n = changedPerField_[field];
        if (++n > tx::kMostChangesPerField) return;
        changed_.push_back(std::string(tx::kTabela) + names_.table + std::string(tx::kCampoNaTabela) + f.name +
                           std::string(tx::kRegistroDoCampo) + std::to_string(recno) + ": " +
                           (c.read.empty() ? std::string() : c.read + " ") + std::string(tx::kGravado) + c.written +
                           " (" + c.why + ")");
    }

    // The lines of every value written changed, the fields past the most
    // told counted at the end.
    std::vector<std::string> changedLines() const {
        std::vector<std::string> out = changed_;
        for (const auto& [field, n] : changedPerField_)
            if (n > tx::kMostChangesPerField)
                out.push_back(std::string(tx::kTabela) + names_.table + std::string(tx::kCampoNaTabela) +
                              fields_[static_cast<std::size_t>(field - 1)].name + std::string(tx::kMais) +
                              std::to_string(n - tx::kMostChangesPerField) + std::string(tx::kValoresAlterados));
        return out;
    }

    // Every numeric field of the new file is measured from the first row
    // that had no room in its field on (the rows before it fit as they are).
    void startWidening() {
        widening_.emplace();
        for (int i = 1; i <= target_->fieldCount(); ++i) {
            const char type = target_->fields()[static_cast<std::size_t>(i - 1)].type;
            if (type == 'N' || type == 'F') widening_->fields.emplace_back(i, NumericSeen{});
        }
    }

    // The fields a value passed are widened just enough, and the table is
    // copied again into a new file of that layout (under a fresh name: the
    // first one is removed).  Only once: a second value without room (a row
    // changed meanwhile) leaves the table out.
    std::string copyWidened(std::int64_t& written) {
        const Widening w = std::move(*widening_);
        widening_.reset();
        mayWiden_ = false;
        for (const auto& [i, seen] : w.fields) {
            rt::FieldInfo& f = fields_[static_cast<std::size_t>(i - 1)];
            const rt::FieldInfo before = f;
            if (std::string p = widenNumericField(f, seen); !p.empty()) return p;
            if (f.len == before.len && f.dec == before.dec) continue;
            widened_.push_back(widenedLine(before, f, seen, names_.table));
        }
        // What the first copy told is told again by the second.
        changed_.clear();
        changedPerField_.clear();
        changedCount_ = 0;
        rt::workAreas().closeAlias(kAliasNovo);
        target_ = nullptr;
        temp_.remove();
        temp_ = TableFiles(importTemporaryBase(names_.dbf));
        written = 0;
        std::string p = makeTarget();
        if (p.empty()) p = openTarget();
        if (p.empty()) p = copyRows(written);
        return p;
    }

    // Numbers of a numeric column whose decimals the field keeps (a column
    // of no more decimals than the field, not a double) fit the field for
    // certain below a bound with a digit to spare: the full check (which
    // formats the number) is left for the others.  Per target field.
    struct SureFit {
        double below = 0;  // 0: always check
        bool holds(const rt::Value& v) const { return below > 0 && v.isNumber() && std::fabs(v.num()) < below; }
    };
    std::vector<SureFit> sureFits(const std::vector<int>& from) const {
        std::vector<SureFit> out(from.size());
        SR_WORKAREA* table = SR_GETWORKAREA(sourceArea_);
        if (!table) return out;
        for (std::size_t i = 1; i < from.size(); ++i) {
            const rt::FieldInfo& f = target_->fields()[i - 1];
            const int column = from[i] > 0 ? table->ColumnOfField(from[i]) : 0;
            if (f.type != 'N' || column <= 0) continue;
            const SR_COLUMN& c = table->aFields[static_cast<std::size_t>(column - 1)];
            if (c.db.floating || c.type != 'N' || c.dec > f.dec) continue;
            // Integer digits the field leaves beside a sign, one kept spare
            // for rounding.
            const int digits = f.len - (f.dec > 0 ? f.dec + 1 : 0) - 2;
            if (digits >= 1) out[i].below = std::pow(10.0, digits);
        }
        return out;
    }

    // The row counter on the screen: before the first row, then a few times
    // a second (a message per row would cost more than the row itself), and
    // the last count once the rows are in.
    void progress(std::int64_t n, bool last = false) {
        if (!hooks_.beforeRow) return;
        // The clock is asked every 64 rows only: a row takes about a microsecond.
        if (n != 1 && !last && n % 64 != 0) return;
        const std::int64_t now = rt::clock().monotonicMs();
        if (n == 1 || last || now - shownAt_ >= kProgressMs) {
            if (last && n == shown_) return;
            hooks_.beforeRow(n);
            shownAt_ = now;
            shown_ = n;
        }
    }

    // Puts the complete new files in place of the old ones (import_install.h:
    // a process killed on the way leaves a table and memo that match).  The
    // older files stay on disk under second names, so the renames free
    // nothing: they are removed later (OlderFiles), not while the operator
    // waits.
    std::string install() {
        const std::string base = temp_.dbf.substr(0, temp_.dbf.size() - 4);
        OlderFiles older;
        if (const std::error_code ec = installImportedTable(base, names_.dbf, hasMemo_, older)) return failedInstall(ec);
        installed_ = true;
        older_ = std::move(older);
        return {};
    }

    std::string failedInstall(const std::error_code& ec) const {
        return std::string(tx::kNaoSubstituiu) + final_.dbf + ": " + ec.message();
    }

    // The fields being measured after a number had no room in its field.
    struct Widening {
        std::vector<std::pair<int, NumericSeen>> fields;  // target field (1-based), what its values need
    };

    ImportNames names_;
    int connection_;
    const ImportHooks& hooks_;
    TableFiles temp_;
    TableFiles final_;
    // Held from the temporary table's making until its files are in place
    // or gone (the destructor removes them before the lock goes).
    ImportRunningLock running_;
    OlderFiles older_;  // the files the new ones replaced, once they are in place
    rt::WorkArea* source_ = nullptr;
    int sourceArea_ = 0;
    rt::WorkArea* target_ = nullptr;
    std::vector<rt::FieldInfo> fields_;  // the new file's layout
    std::optional<Widening> widening_;   // set while the rows are only measured
    bool mayWiden_ = true;
    std::vector<std::string> widened_;    // the report's lines for the fields widened
    std::string problem_;                 // why the copy stops ("" while it goes on)
    std::vector<std::string> changed_;    // values written other than the server holds them
    std::map<int, int> changedPerField_;  // how many of each field (1-based)
    std::vector<std::string> leftOut_;    // rows the driver's rules left out, and why
    std::int64_t changedCount_ = 0;
    std::int64_t shownAt_ = 0;
    std::int64_t shown_ = 0;
    bool hasMemo_ = false;
    bool installed_ = false;
    bool newDbfNotOpened_ = false;
};

}  // namespace

bool valueFitsDbfField(const rt::Value& value, char type, int len, int dec) {
    switch (type) {
        case 'N':
        case 'F': {
            if (!value.isNumber()) return true;  // a wrong type is the driver's refusal
            // Every digit must fit: a decimal more than the field has would
            // be rounded away.
            std::string shown;
            return rt::dbf::formatNumber(value, len, dec, shown) && numberNeeds(value).decimals <= std::max(dec, 0);
        }
        case 'C': return !value.isString() || rt::RTRIM(value.str()).size() <= static_cast<std::size_t>(len);
        default: return true;
    }
}

ImportOutcome importTableToDbf(const ImportNames& names, int connection, const ImportHooks& hooks) {
    RT_ROUTINE("IMPORTAR_TABELA");
    TableCopy copy(names, connection, hooks);
    return copy.run();
}

}  // namespace rvz
