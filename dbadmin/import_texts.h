#pragma once
// The operator-visible texts of the import of SQL tables into DBF files.
#include <string_view>

namespace rvz::import_texts {

inline constexpr std::string_view kSistema = "Korvo";
inline constexpr std::string_view kTitulo = "RovIveza - Modulo de Importacao";
inline constexpr std::string_view kConfirmaTodos = "Confirma Importar Todos as Tabelas para DBF";
inline constexpr std::string_view kConfirmaDados = "confirma os dados acima";
inline constexpr std::string_view kRotuloArquivo = "arquivo(s).....:";
inline constexpr std::string_view kNomeInicial = "m001_dbf";
inline constexpr int kLarguraNome = 12;

inline constexpr std::string_view kImportando = "Importando Arquivo..: ";
inline constexpr std::string_view kConfirmaArquivo = "Confirma este Arquivo ";
inline constexpr std::string_view kAchou = "Achou o arquivo no banco de dados ";
inline constexpr std::string_view kNaoAchou = "Nao Achou o arquivo no banco de dados ";
inline constexpr std::string_view kTotalArquivos = "Total de Arquivos...: ";
inline constexpr std::string_view kLido = "       Lido.: ";
inline constexpr std::string_view kTotalRegistros = "Total de Registros..: ";
inline constexpr std::string_view kEspereCopiando = "Espere, Copiando Tabela ";
inline constexpr std::string_view kParaPasta = " para a pasta atual ";
inline constexpr std::string_view kGravando = "gravando ";
inline constexpr std::string_view kTentarDeNovo = "Nao Conseguiu abrir ";
inline constexpr std::string_view kTentarDeNovoFim = ", Tentar de Novo";
inline constexpr std::string_view kNaoAbriuDbf = "Nao conseguiu abrir o arquivo ";

// Gauge of the progress box.
inline constexpr std::string_view kGaugeCaracter = "\xB1";
inline constexpr std::string_view kGaugeCorCheia = "R+/N+*";

// Problems that leave a table out of the run (the older DBF stays).
inline constexpr std::string_view kNomeSemDbf = "Nome de tabela sem arquivo DBF correspondente: ";
inline constexpr std::string_view kNaoAbriuTabela = "Nao conseguiu abrir a tabela ";
// A table the file's name does not lead the driver to: its name past the
// 30 characters the driver reads a name by; another table of the same file
// ("Tabela M001_DBF, arquivo m001.dbf: nao gravado, o arquivo e o da tabela
// m001_dbf"), or, that one missing, read by no other name.
inline constexpr std::string_view kNomeLongo = "nome com mais de 30 letras, que o sistema nao le inteiro";
inline constexpr std::string_view kArquivoDeOutraTabela = "nao gravado, o arquivo e o da tabela ";
inline constexpr std::string_view kSoPeloNome = "nao gravado, o sistema le a tabela deste arquivo somente pelo nome ";
inline constexpr std::string_view kNaoCriouDbf = "Nao conseguiu criar o arquivo ";
inline constexpr std::string_view kNaoCabe = "Valor nao cabe no campo ";
// "Valor nao cabe no campo OBS (memo: ate 16777215 bytes por memo) do
// registro 3 da tabela m001_dbf: 16777216 bytes", and for the memos of a
// record together "... (memo: ate 64 MB por registro) ...: 16777215 bytes,
// 67108870 com os outros memos do registro"
inline constexpr std::string_view kMemoAte = " (memo: ate ";
inline constexpr std::string_view kPorMemo = " por memo)";
inline constexpr std::string_view kPorRegistro = " por registro)";
inline constexpr std::string_view kBytes = " bytes";
inline constexpr std::string_view kComOutrosMemos = " com os outros memos do registro";
// "A coluna DOC e do tipo xml, que nenhum campo DBF guarda"
inline constexpr std::string_view kAColuna = "A coluna ";
inline constexpr std::string_view kTipoXml = " e do tipo xml, que nenhum campo DBF guarda";
inline constexpr std::string_view kNenhumCampoGuarda = "Nenhum campo numerico DBF guarda exatamente a coluna ";
inline constexpr std::string_view kRegistroValor = ": registro ";
// Two values that fit a field each but not one field together: "...
// coluna V: registro 1, -999999999999999999 junto com o registro 2, 0.125"
inline constexpr std::string_view kJuntoComORegistro = " junto com o registro ";
inline constexpr std::string_view kDoRegistro = " do registro ";
inline constexpr std::string_view kDaTabela = " da tabela ";
inline constexpr std::string_view kFalhaNaCopia = "Falha ao copiar a tabela ";
inline constexpr std::string_view kNaoSubstituiu = "Nao conseguiu substituir o arquivo ";
inline constexpr std::string_view kArquivoAnteriorMantido = " (arquivo anterior mantido)";
// Each table left out, on one line of the report, the screen and the log:
// "Tabela m001_DBF, arquivo m001.dbf: <why>"
inline constexpr std::string_view kTabela = "Tabela ";
inline constexpr std::string_view kArquivoDaTabela = ", arquivo ";

// A table and memo an import was putting in place when it was killed,
// found at the program's start or the table's next import, in the log:
// "Importacao interrompida de m001.dbf completada: tabela e memo novos no
// lugar".
inline constexpr std::string_view kImportacaoInterrompida = "Importacao interrompida de ";
inline constexpr std::string_view kCompletada = " completada: tabela e memo novos no lugar";
inline constexpr std::string_view kDesfeita = " desfeita: tabela e memo anteriores no lugar";
inline constexpr std::string_view kSemParInteiro =
    ": nem a tabela e o memo novos nem os anteriores estao inteiros, arquivos deixados como estavam (";

// A numeric field widened for a value it had no room for:
// "Campo C003 (5,2) aumentado para (6,2) na tabela m001_DBF: registro 3, -10.50"
inline constexpr std::string_view kCampo = "Campo ";
inline constexpr std::string_view kAumentadoPara = " aumentado para ";
inline constexpr std::string_view kNaTabela = " na tabela ";

// A value written other than the server holds it, on one line of the
// report and the log: "Tabela m001_DBF, campo HORA, registro 2: 838:59:59
// gravado vazio (hora fora de um dia)"; past kMostChangesPerField lines of
// one field, one more line counts the rest: "Tabela m001_DBF, campo HORA:
// mais 12 valores gravados com alteracao".  The screen shows one line per
// table: how many, and the first.
inline constexpr std::string_view kCampoNaTabela = ", campo ";
inline constexpr std::string_view kRegistroDoCampo = ", registro ";
inline constexpr std::string_view kGravado = "gravado ";
inline constexpr std::string_view kVazio = "vazio";
inline constexpr std::string_view kMais = ": mais ";
inline constexpr std::string_view kValoresAlterados = " valores gravados com alteracao";
inline constexpr std::string_view kUmValorAlterado = "1 valor gravado com alteracao";
inline constexpr std::string_view kVerRelatorio = " (ver o relatorio da importacao), o primeiro: ";
inline constexpr int kMostChangesPerField = 100;
// Why.
inline constexpr std::string_view kForaDaPagina = "caracteres fora da pagina de codigo 1252 do DBF gravados como ?";
inline constexpr std::string_view kLogicoDeNumero = "numero que nao e 0 nem 1 lido como logico";
inline constexpr std::string_view kHoraForaDoDia = "hora fora de um dia";
inline constexpr std::string_view kDataAntesDeCristo = "data antes de Cristo";
inline constexpr std::string_view kDataInfinita = "data infinita";
inline constexpr std::string_view kDataInvalida = "data que o campo nao guarda";
inline constexpr std::string_view kAlemDoAno9999 =
    "arredondado ao milesimo cairia no ano 10000, que o campo nao guarda";
inline constexpr std::string_view kAlemDoUltimoMilesimo =
    "arredondado ao milesimo cairia em 24:00:00, hora que o campo nao guarda";

// Rows of a table the driver's rules leave out, on one line of the report,
// the log and the screen: "Tabela m001_DBF: 2 de 3 registros deixados de
// fora: marcados como apagados ('T' ou '*') na coluna SR_DELETED, que o
// driver reserva"; "Tabela m002_DBF: 2 de 4 registros deixados de fora:
// versoes do historico que nao sao as vigentes na data atual, pela coluna
// DT__HIST, que o driver reserva".
inline constexpr std::string_view kDe = " de ";
inline constexpr std::string_view kRegistrosDeFora = " registros deixados de fora: ";
inline constexpr std::string_view kMarcadosApagados = "marcados como apagados ('T' ou '*') na coluna ";
inline constexpr std::string_view kForaDoHistorico =
    "versoes do historico que nao sao as vigentes na data atual, pela coluna ";
inline constexpr std::string_view kQueODriverReserva = ", que o driver reserva";

// The run's report "importacao_<yyyymmdd_hhmm>.log" (lines ended by CR LF),
// written when a table was left out or a field widened.
inline constexpr std::string_view kArquivoRelatorio = "importacao_";
inline constexpr std::string_view kNaoImportadas = "Tabelas Nao Importadas";
inline constexpr std::string_view kCamposAumentados = "Campos Numericos Aumentados";
inline constexpr std::string_view kValoresGravadosComAlteracao = "Valores Gravados com Alteracao";
inline constexpr std::string_view kRegistrosDeixadosDeFora = "Registros Deixados de Fora";
inline constexpr std::string_view kRelatorioEm = "Relatorio da Importacao gravado em ";
inline constexpr std::string_view kNaoGravou = "Nao Conseguiu Gravar o Arquivo ";

}  // namespace rvz::import_texts
