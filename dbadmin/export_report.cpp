#include "dbadmin/export_report.h"

#include "dbadmin/export_texts.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace tx = export_texts;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kKeyWidth = 40;

void line(std::string& out, std::string_view text) {
    out += text;
    out += kCrLf;
}

}  // namespace

void ExportReport::addRefusedFile(std::string_view question) {
    if (refused_.empty()) {
        line(refused_, " ");
        line(refused_, tx::kNaoSaoDoKorvo);
        line(refused_, std::string(42, '-'));
    }
    line(refused_, question);
}

void ExportReport::addUnfitFile(std::string_view reason) {
    if (unfit_.empty()) {
        line(unfit_, " ");
        line(unfit_, tx::kCamposNaoConferem);
        line(unfit_, std::string(42, '-'));
    }
    line(unfit_, reason);
}

void ExportReport::addRefusedName(std::string_view reason) {
    if (refusedNames_.empty()) {
        line(refusedNames_, " ");
        line(refusedNames_, tx::kRecusadosPeloQueSao);
        line(refusedNames_, std::string(42, '-'));
    }
    line(refusedNames_, reason);
}

void ExportReport::beginFile(std::string_view file, std::string_view description, std::string_view alias) {
    file_ = file;
    description_ = description;
    alias_ = alias;
    fileOpen_ = true;
    fileHasRows_ = false;
}

void ExportReport::addFailedRow(std::int64_t recno, std::string_view keyValue, std::string_view keyExpression) {
    if (!fileHasRows_) {
        line(duplicates_, " ");
        line(duplicates_, std::string(76, '-'));
        line(duplicates_, std::string(tx::kArquivo) + file_ + "-" + description_ + std::string(tx::kAlias) + alias_);
        line(duplicates_, std::string(76, '-'));
        line(duplicates_, tx::kCabecalhoDuplicados);
        fileHasRows_ = true;
    }
    std::string row = rt::PADL(std::to_string(recno), 10) + "   " + std::string(keyValue);
    row += keyValue.size() < kKeyWidth ? std::string(kKeyWidth - keyValue.size(), ' ') : std::string(3, ' ');
    row += keyExpression;
    line(duplicates_, row);
}

void ExportReport::endFile() {
    if (fileOpen_ && fileHasRows_) {
        line(duplicates_, std::string(76, '-'));
        line(duplicates_, " ");
    }
    fileOpen_ = false;
    fileHasRows_ = false;
}

std::string ExportReport::text() const { return refused_ + unfit_ + refusedNames_ + duplicates_ + std::string(kCrLf); }

std::string exportStamp(std::string_view dtos, std::string_view time) {
    std::string hhmm = std::string(time.substr(0, 5));
    std::erase(hhmm, ':');
    return std::string(dtos) + "_" + hhmm;
}

std::string exportTimingFileName(std::string_view stamp) {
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
