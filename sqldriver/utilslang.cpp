/*
 * Serves the driver's numbered messages from one of two text tables, chosen by a process-wide
 * language setting. SR_MSG picks the text by the base language. The three language slots live in
 * one static record, built on first use and shared by every setter, getter and SR_INIT2. Setters
 * accept only numbers from 1 to the language count. Portuguese texts are converted from UTF-8 to
 * single bytes on every request.
 */
#include "sqldriver/utilslang.h"

#include <array>
#include <string_view>

namespace rvz {

namespace {

constexpr int kMessages = 32;
// Upper bound for the language setters; only language 2, and language 3 for message 19, answer
// anything but the English text.
constexpr int kLanguages = 7;

using Table = std::array<std::string_view, kMessages>;

constexpr Table kEnglish = {
    "Attempt to write to an empty table without a previous Append Blank",
    "Undefined SQL datatype: ",
    "Insert not allowed in table : ",
    "Update not allowed without a WHERE clause.",
    "Update not allowed in table : ",
    "Invalid record number : ",
    "Not connected to the SQL dabase server",
    "Error Locking line or table (record# + table + error code):",
    "Unsupported data type in : ",
    "Syntax Error in filter expression : ",
    "Error selecting IDENTITY after INSERT in table : ",
    "Delete not allowed in table : ",
    "Delete Failure ",
    "Last command sent to database : ",
    "Insert Failure ",
    "Update Failure ",
    "Error creating index : ",
    "Index Column not Found - ",
    "Invalid Index number or tag in OrdListFocus() : ",
    "Seek without active index",
    "Unsupported data type at column ",
    "Unsupported database : ",
    "Could not setup stmt option",
    "RECNO column not found (column / table): ",
    "DELETED column not found (column / table): ",
    "Invalid dbSeek or SetScope Key Argument",
    "Error Opening table in SQL database",
    "Data type mismatch in dbSeek()",
    "Invalid columns lists in constraints creating",
    "Error altering NOT NULL column",
    "Invalid column in index expression",
    "Table or View does not exist",
};

// Written in UTF-8 here for reading; served in the program's single-byte
// code page (Latin-1), like every other text it shows or stores.
constexpr Table kPortuguese = {
    "Tentativa de gravar um registro em tabela vazia sem antes adicionar uma linha",
    "Tipo de dado SQL indefinido : ",
    "Inclusão não permitida na tabela : ",
    "Update não permitido SEM cláusula WHERE.",
    "Alteração não permitida na tabela : ",
    "Número de Registro inexistente :",
    "Não conectado ao servidor de banco de dados",
    "Erro travando registro ou tabela (num.registro + tabela + cod.erro):",
    "Tipo de dado não suportado em : ",
    "Erro de sitaxe em expressão de filtro : ",
    "Erro ao selecionar IDENTITY após INSERT na tabela : ",
    "Exclusão não permitida na tabela : ",
    "Erro na exclusão ",
    "Último comando enviado ao banco de dados : ",
    "Erro na inclusão ",
    "Erro na alteração ",
    "Erro criando índice : ",
    "Coluna de índice não existente - ",
    "Indice ou tag inválido em OrdListFocus() : ",
    "Seek sem índice ativo.",
    "Tipo de dado inválido na coluna ",
    "Banco de dados não suportado : ",
    "Erro configurando stmt",
    "Coluna de RECNO não encontrada (coluna / tabela): ",
    "Coluna de DELETED não encontrada (coluna / tabela): ",
    "Argumento chave inválido em dbSeek ou SetScope",
    "Erro abrindo tabela no banco SQL",
    "Tipo de dado inválido em dbSeek()",
    "Listas de colunas inválidas em criação de constraints",
    "Erro alterando coluna para NOT NULL",
    "Coluna inválida na chave de índice",
    "Tabela ou View não existente",
};

// Folds each two-byte UTF-8 sequence into one byte: for "ã", C3 A3 gives (0x03 << 6) | 0x23 =
// 0xE3. A decoded value above 0xFF becomes '?'; any other byte, and a lead byte with nothing after
// it, is copied unchanged.
std::string latin1(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out += static_cast<char>(code <= 0xFF ? code : '?');
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Language slots: count is the range the setters accept, base decides which table SR_MSG reads,
// and second and root are only stored and answered.
struct Languages {
    int count = kLanguages;
    int base = 1;
    int second = 1;
    int root = 2;
};

// Function-local static, built on first use, shared by every setter and getter, and replaced whole
// by SR_INIT2.
Languages& languages() {
    static Languages l;
    return l;
}

// Answers the slot's value from before the call. A missing or out-of-range n leaves the slot
// alone: with count 7, SR_SETBASELANG(9) answers 1 and base stays 1.
int setLanguage(int& slot, std::optional<int> n) {
    int previous = slot;
    if (n && *n >= 1 && *n <= languages().count) slot = *n;
    return previous;
}

std::string message(int language, int n) {
    // Numbers outside 1..kMessages answer an empty text instead of indexing past the tables.
    if (n <= 0 || n > kMessages) return "";
    std::size_t i = static_cast<std::size_t>(n - 1);
    // Converted on each call, so callers get single-byte text.
    if (language == 2) return latin1(kPortuguese[i]);
    // Language 3 has its own text for message 19 only; every other number, and every other
    // language, falls through to English.
    if (language == 3 && n == 19) return "Invalid Index numner or tag in OrdListFocus() : ";
    return std::string(kEnglish[i]);
}

}  // namespace

std::string SR_MSG(int n) { return message(languages().base, n); }
int SR_GETERRMESSAGEMAX() { return kMessages; }
int SR_SETBASELANG(std::optional<int> n) { return setLanguage(languages().base, n); }
int SR_SETSECONDLANG(std::optional<int> n) { return setLanguage(languages().second, n); }
int SR_SETROOTLANG(std::optional<int> n) { return setLanguage(languages().root, n); }
int SR_GETBASELANG() { return languages().base; }
int SR_GETSECONDLANG() { return languages().second; }
int SR_GETROOTLANG() { return languages().root; }
// Also restores count to kLanguages, since the whole record is replaced.
void SR_INIT2() { languages() = Languages{}; }

}  // namespace rvz
