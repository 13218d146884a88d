#pragma once
// The two texts an export run leaves behind: the report of refused files
// and of rows the database refused ("korvo<stamp>.log"), and the timing
// file ("duracao_<stamp>.txt").  Lines end with CR LF, as the suite's
// other programs read them.
#include <cstdint>
#include <string>
#include <string_view>

namespace rvz {

class ExportReport {
public:
    // A file the operator chose not to export because it is not one of the
    // suite's tables; `question` is the text he was asked.
    void addRefusedFile(std::string_view question);
    // A catalogued file refused because its fields do not serve the
    // catalogue's keys; `reason` names the expression and the field.
    void addUnfitFile(std::string_view reason);
    // A name refused for what stands under it (a pipe, a folder, a device,
    // a link to nothing or another user's link), or under its memo's name;
    // `reason` names the file and its kind.
    void addRefusedName(std::string_view reason);
    // A file whose name leads to no table of its own (a table name past
    // the 30 characters the driver reads, or the table another file of the
    // run goes to); `reason` names the file, the table and why.
    void addFileWithoutTable(std::string_view reason);
    // A file the run could not export: it cannot be read (damaged, of a
    // kind the reader does not take, a name with control characters), it
    // names a field twice, or its table could not be made; `message` is
    // what the operator was told, which names the file and the reason.
    void addFailedFile(std::string_view message);

    // Rows of one file that the database refused: the block heading is
    // written before the first row, the closing line by endFile().  A row
    // shows its key value under the key expression; without a key (a file
    // outside the catalogue) what identifies it is its record number in
    // the file, shown under "recno()".  `reason` (the reader's or the
    // server's words) is given as the kind of refusal it names.
    void beginFile(std::string_view file, std::string_view description, std::string_view alias);
    void addFailedRow(std::int64_t recno, std::string_view keyValue, std::string_view keyExpression,
                      std::string_view reason = {});
    void endFile();

    bool empty() const {
        return refused_.empty() && unfit_.empty() && refusedNames_.empty() && withoutTable_.empty() &&
               failed_.empty() && duplicates_.empty();
    }
    // Refusal lists (files outside the catalogue, files that do not fit it,
    // names refused for what stands under them, names that lead to no table
    // of their own, files that could not be exported), duplicate list, then
    // a line end.
    std::string text() const;

private:
    std::string refused_;
    std::string unfit_;
    std::string refusedNames_;
    std::string withoutTable_;
    std::string failed_;
    std::string duplicates_;
    std::string file_, description_, alias_;
    bool fileOpen_ = false;
    bool fileHasRows_ = false;
};

// The kind of refusal the reader's or the server's words name, as a row of
// the report gives it ("chave duplicada", "registro incompleto no fim do
// arquivo", ...); words of no known kind are given themselves, on one line
// and short.  "" for no words.
std::string exportRefusalReason(std::string_view words);

// yyyymmdd + "_" + hhmm of the given date text ("yyyymmdd") and time text
// ("hh:mm:ss").
std::string exportStamp(std::string_view dtos, std::string_view time);
std::string exportTimingFileName(std::string_view stamp);  // "duracao_<stamp>.txt"
std::string exportReportFileName(std::string_view stamp);  // "korvo<stamp>.log"
// The timing file's one line, with its line end.
std::string exportTimingLine(std::string_view start, std::string_view end);

}  // namespace rvz
