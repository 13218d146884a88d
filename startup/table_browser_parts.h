#pragma once
// Pieces of the table browser shared by its units: the framed list over
// G_DARRAY, and the screens of the keys D (rows), I (indexes), E (structure)
// and P (find).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvz::navegador {

// One framed list: frame, total line, the picker over `linhas`.  Answers
// the picker's key ("27" for Esc); `primeiro` and `atual` come and go back.
// In an empty list only the keys in `teclasSemItens` are answered.
std::string mostrarLista(int topo, std::string_view cabecalho, std::string_view titulo, std::string_view total,
                         std::string_view teclas, std::string_view barra, const std::vector<std::string>& linhas,
                         int& primeiro, int& atual, std::string_view teclasSemItens);

// `tabela` is the name as the server holds it (what the catalogue is
// given), `mostrada` the name as the list shows it.
void mostrarDados(const std::string& tabela, const std::string& mostrada);
void mostrarIndices(const std::string& tabela);
void mostrarEstrutura(const std::string& tabela, const std::string& mostrada);
// Asks for a table name prefix; on a match `primeiro` and `atual` point at it.
void procurarTabela(const std::vector<std::string>& tabelas, int& primeiro, int& atual);

}  // namespace rvz::navegador
