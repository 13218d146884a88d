/*
 * Builds the export run's report text and the names and line of its timing file. Each refusal list
 * is its own string, headed only when its first entry arrives, and text() joins them in a fixed
 * order ahead of the list of refused rows. For one file, beginFile, addFailedRow and endFile go in
 * that order: the block heading and closing rule rest on the fileOpen_ and fileHasRows_ flags they
 * set. Every line ends with CR LF.
 */
#include "dbadmin/export_report.h"

#include "dbadmin/export_texts.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace tx = export_texts;

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Key values shorter than this are padded to it so the key expressions line up; a longer value is
// followed by three blanks instead.
constexpr std::size_t kKeyWidth = 40;
// Words of no known kind are shown up to this many characters: a row of
// the report never grows with the values the server quoted.
constexpr std::size_t kReasonWidth = 120;

void line(std::string& out, std::string_view text) {
    out += text;
    out += kCrLf;
}

// The heading is written only while the list is still empty: the first entry brings a blank line,
// the heading and a 42-dash rule, and later entries add only themselves.
void section(std::string& out, std::string_view heading, std::string_view entry) {
    if (out.empty()) {
        line(out, " ");
        line(out, heading);
        line(out, std::string(42, '-'));
    }
    line(out, entry);
}

bool has(std::string_view lowerText, std::string_view part) { return lowerText.find(part) != std::string_view::npos; }

// The words themselves, without what the driver wraps around the server's
// answer (its statement, from " SQL Statement: " or "Command sent" on),
// on one line and cut short.
std::string wordsShown(std::string_view words) {
    // Each marker cuts the words at its first occurrence, in turn, so what is left ends before
    // whichever marker comes earliest.
    for (std::string_view end : {" SQL Statement: ", "Command sent to database", "Command : "})
        if (const std::size_t at = words.find(end); at != std::string_view::npos) words = words.substr(0, at);
    std::string text = rt::oneLine(words);
    if (text.size() > kReasonWidth) text = rt::excerpt(text, kReasonWidth);
    return text;
}

}  // namespace

std::string exportRefusalReason(std::string_view words) {
    // Kinds are matched on the lower-cased words and the first match wins, so words naming both a
    // duplicate key and a cut record are given as a duplicate key.
    const std::string w = rt::LOWER(words);
    if (w.empty()) return {};
    if (has(w, "duplicate key") || has(w, "duplicate entry")) return std::string(tx::kMotivoChaveDuplicada);
    // A cut short memo is not a cut record: those words fall through to the later checks, such as
    // the memo size.
    if (has(w, "is cut short") && !has(w, "memo")) return std::string(tx::kMotivoRegistroCortado);
    if (has(w, "integer digits") || has(w, "numeric field overflow") || has(w, "out of range value"))
        return std::string(tx::kMotivoNumeroGrande);
    if (has(w, "bytes not sent")) return std::string(tx::kMotivoComandoGrande);
    if (has(w, "a memo may hold") || has(w, "memos of a record may hold")) return std::string(tx::kMotivoMemoGrande);
    if (has(w, "date-and-time column") || has(w, "time of day alone")) return std::string(tx::kMotivoDataHora);
    // A damaged record keeps the words too, after its kind.
    if (has(w, "corrupt table")) return std::string(tx::kMotivoDanificado) + ": " + wordsShown(words);
    return wordsShown(words);
}

void ExportReport::addRefusedFile(std::string_view question) { section(refused_, tx::kNaoSaoDoKorvo, question); }

void ExportReport::addUnfitFile(std::string_view reason) { section(unfit_, tx::kCamposNaoConferem, reason); }

void ExportReport::addRefusedName(std::string_view reason) { section(refusedNames_, tx::kRecusadosPeloQueSao, reason); }

void ExportReport::addFileWithoutTable(std::string_view reason) {
    section(withoutTable_, tx::kSemTabelaPropria, reason);
}

void ExportReport::addFailedFile(std::string_view message) {
    // The message may hold the reader's words on several lines.
    section(failed_, tx::kComErro, rt::oneLine(message));
}

void ExportReport::beginFile(std::string_view file, std::string_view description, std::string_view alias) {
    file_ = file;
    description_ = description;
    alias_ = alias;
    fileOpen_ = true;
    fileHasRows_ = false;
}

void ExportReport::addFailedRow(std::int64_t recno, std::string_view keyValue, std::string_view keyExpression,
                                std::string_view reason) {
    // The heading waits for the first refused row, so a file whose rows all went in leaves no
    // block.
    if (!fileHasRows_) {
        line(duplicates_, " ");
        line(duplicates_, std::string(76, '-'));
        line(duplicates_, std::string(tx::kArquivo) + file_ + "-" + description_ + std::string(tx::kAlias) + alias_);
        line(duplicates_, std::string(76, '-'));
        line(duplicates_, tx::kCabecalhoDuplicados);
        fileHasRows_ = true;
    }
    // Without a key the row is known by its record number in the file.
    const std::string number = std::to_string(recno);
    // Record 57 of a keyless file shows "57" as its value under "recno()".
    if (keyExpression.empty()) {
        keyValue = number;
        keyExpression = tx::kSemChave;
    }
    // A record number fills ten columns, right-aligned.
    std::string row = rt::PADL(number, 10) + "   " + std::string(keyValue);
    row += keyValue.size() < kKeyWidth ? std::string(kKeyWidth - keyValue.size(), ' ') : std::string(3, ' ');
    row += keyExpression;
    // Empty reason words give no "Motivo" part, since the refusal reason of no words is "".
    if (const std::string why = exportRefusalReason(reason); !why.empty()) row += std::string(tx::kMotivo) + why;
    line(duplicates_, row);
}

void ExportReport::endFile() {
    // Only a block that got rows is closed; a file without refused rows writes nothing here.
    if (fileOpen_ && fileHasRows_) {
        line(duplicates_, std::string(76, '-'));
        line(duplicates_, " ");
    }
    fileOpen_ = false;
    fileHasRows_ = false;
}

std::string ExportReport::text() const {
    return refused_ + unfit_ + refusedNames_ + withoutTable_ + failed_ + duplicates_ + std::string(kCrLf);
}

std::string exportStamp(std::string_view dtos, std::string_view time) {
    // A time of "14:05:09" keeps "14:05" and loses its colon, giving "1405" after the date and
    // "_".
    std::string hhmm = std::string(time.substr(0, 5));
    std::erase(hhmm, ':');
    return std::string(dtos) + "_" + hhmm;
}

std::string exportTimingFileName(std::string_view stamp) {
    // The whole timing name, stamp included, is lower-cased; the report name keeps the case it is
    // given.
    return rt::LOWER(std::string(tx::kArquivoDuracao) + std::string(stamp) + ".txt");
}

std::string exportReportFileName(std::string_view stamp) {
    return std::string(tx::kArquivoRelatorio) + std::string(stamp) + ".log";
}

std::string exportTimingLine(std::string_view start, std::string_view end) {
    return std::string(tx::kTimingInicial) + std::string(start) + std::string(tx::kTimingFinal) + std::string(end) +
           std::string(kCrLf);
}

}  // namespace rvz
