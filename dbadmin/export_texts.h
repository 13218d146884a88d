#pragma once
// The texts of the export screens, questions, report and timing files, kept
// in one place: operators and the suite's other programs know them as they
// stand.
#include <string_view>

namespace rvz::export_texts {

constexpr std::string_view kTitulo = "RovIveza - Modulo para Exportar DBF's para Banco de Dados";
constexpr std::string_view kSistema = "Korvo";
constexpr std::string_view kRotuloArquivos = "Arquivo(s).....:";
constexpr std::string_view kRotuloIndexar = "Indexar Arquivo(s) ? (S/N).:";
constexpr std::string_view kMascaraInicial = "m___.dbf";
constexpr std::string_view kConfirmaDados = "confirma os dados acima";
constexpr std::string_view kTecleParaContinuar = "Digite qualquer tecla para continuar";

constexpr std::string_view kVerificando = "Verificando Estrutura do Arquivo.: ";
constexpr std::string_view kTotalDeArquivos = "Total de Arquivos...: ";
constexpr std::string_view kLido = "       Lido.: ";
constexpr std::string_view kErroNoArquivo = "Erro no Arquivo.: \"";
constexpr std::string_view kTemOCampo = "\", Tem o Campo \"";
constexpr std::string_view kDuplicado = "\" Duplicado.";
constexpr std::string_view kNaoConseguiuAbrir = "Nao Conseguiu Abrir o Arquivo ";
constexpr std::string_view kNomeComControle = "nome com caracteres de controle";

constexpr std::string_view kHoraInicial = "Hora Inicial....: ";
constexpr std::string_view kExportando = "Exportando Arquivo..: ";
constexpr std::string_view kTotalDeRegistros = "Total de Registros..: ";
constexpr std::string_view kRegistrosDoArquivo = "Registros do arquivo..: ";
constexpr std::string_view kDe = " de ";
constexpr std::string_view kHoraFinal = "Hora Final...: ";
constexpr std::string_view kJaPossui = "Ja possui o arquivo ";
constexpr std::string_view kDesejaSobrepor = ", Deseja Sobrepor";
constexpr std::string_view kMesmoParaTodos = "Fazer o Mesmo em todos nesta Mesma Situacao";
constexpr std::string_view kNaoAchou = "Nao Achou o Arquivo \"";
constexpr std::string_view kNoKorvoExportar = "\" no Korvo, Exportar o Arquivo";
constexpr std::string_view kGravandoRelatorio = "Gravando arquivo korvo.log";
constexpr std::string_view kNaoGravou = "Nao Conseguiu Gravar o Arquivo ";
constexpr std::string_view kOutraExportacao = "Outra Exportacao esta em andamento nesta Database, tente mais tarde";
constexpr std::string_view kNaoReservou = "Nao Conseguiu Reservar a Database para a Exportacao: ";
// The schema the tables go into takes none: kEsquemaRecusado + why (the
// schema, the role and the right it lacks).
constexpr std::string_view kEsquemaRecusado = "Exportacao nao feita, esquema recusado: ";

constexpr std::string_view kConexaoPerdida = "Conexao com o banco de dados perdida no arquivo ";
constexpr std::string_view kRegistrosCopiados = ", registros copiados: ";
// The server refused the file's table itself: kArquivo2 + file +
// kInterrompido + kRegistrosCopiados + count + kDe + total + ": " + the
// server's words.
constexpr std::string_view kInterrompido = " interrompido pelo banco de dados";
// A signal stopped the run: kInterrompidaPeloSinal + its number, then
// kNoArquivo + file + kRegistrosCopiados + count + kDe + total when a
// file's rows were going in.
constexpr std::string_view kInterrompidaPeloSinal = "Exportacao interrompida pelo sinal ";
constexpr std::string_view kNoArquivo = " no arquivo ";
constexpr std::string_view kNaoCriouIndices = "Nao Conseguiu Criar os Indices do Arquivo ";
constexpr std::string_view kRecusados = "Registros recusados: ";  // + count + kListadosEm + report
constexpr std::string_view kListadosEm = ", listados em ";

// A catalogued file whose fields do not serve the catalogue's keys:
// kArquivo2 + file + kNaoExportadoCampo + field (or kNaoExportadoCampos +
// fields joined by ", ") + kDaChavePrimaria or kDoIndice + tag, then the
// expression in double quotes and kNaoExiste (kNaoExistem).
constexpr std::string_view kArquivo2 = "Arquivo ";
constexpr std::string_view kNaoExportadoCampo = " nao exportado: o campo ";
constexpr std::string_view kNaoExportadoCampos = " nao exportado: os campos ";
constexpr std::string_view kDaChavePrimaria = " da chave primaria";
constexpr std::string_view kDoIndice = " do indice ";
constexpr std::string_view kNaoExiste = " nao existe no arquivo";
constexpr std::string_view kNaoExistem = " nao existem no arquivo";

// A record refused before the database saw it ("sqlerror.log").
constexpr std::string_view kRegistro = "Registro ";
constexpr std::string_view kDoArquivo = " do arquivo ";
constexpr std::string_view kNaoExportado = " nao exportado: ";

// A file whose name leads to no table of its own: kArquivo2 + file +
// kNaoExportado + kATabela + table + kNomeLongo, or + kTambemDoArquivo +
// the other file + kQueVemAntes.
constexpr std::string_view kATabela = "a tabela ";
constexpr std::string_view kNomeLongo = " tem nome com mais de 30 letras, que o sistema nao le inteiro";
constexpr std::string_view kTambemDoArquivo = " e tambem a do arquivo ";
constexpr std::string_view kQueVemAntes = ", que vem antes nesta exportacao";

// Report file.
// No file matched the mask: kNenhumArquivo + mask + kNaPasta + "<folder>".
constexpr std::string_view kNenhumArquivo = "Nenhum Arquivo ";
constexpr std::string_view kNaPasta = " na pasta ";

constexpr std::string_view kNaoSaoDoKorvo = "Arquivos Nao Exportados, nao sao do korvo";
constexpr std::string_view kCamposNaoConferem = "Arquivos Nao Exportados, campos nao conferem com o korvo";
// A name refused for what stands under it (or under its memo's name):
// kArquivo2 + file + kNaoExportado + the reader's words, which name its kind.
constexpr std::string_view kSemTabelaPropria = "Arquivos Nao Exportados, o nome nao leva a uma tabela so sua";
constexpr std::string_view kRecusadosPeloQueSao = "Arquivos Nao Exportados, recusados pelo que esta sob o nome";
constexpr std::string_view kArquivo = "-> Arquivo.: ";
constexpr std::string_view kAlias = "  -  Alias.: ";
constexpr std::string_view kCabecalhoDuplicados =
    "     Linha   Conteudo Duplicado                      Campo da Chave               ";
// A row of a file without a key: its record number under "recno()".
constexpr std::string_view kSemChave = "recno()";
// After a refused row's key: kMotivo + the kind of refusal (or the words).
constexpr std::string_view kMotivo = "   Motivo.: ";
constexpr std::string_view kMotivoChaveDuplicada = "chave duplicada";
constexpr std::string_view kMotivoRegistroCortado = "registro incompleto no fim do arquivo";
constexpr std::string_view kMotivoNumeroGrande = "numero grande demais para a coluna";
constexpr std::string_view kMotivoComandoGrande = "registro maior do que o servidor aceita num comando";
constexpr std::string_view kMotivoMemoGrande = "memo grande demais";
constexpr std::string_view kMotivoDataHora = "data e hora que a coluna nao guarda";
constexpr std::string_view kMotivoDanificado = "registro danificado";
// Files the run could not export, each with the message that said why.
constexpr std::string_view kComErro = "Arquivos Nao Exportados, com erro";
// After the message of a file naming a field twice: the run exported none.
constexpr std::string_view kNadaExportado = " Nenhum arquivo foi exportado.";
constexpr std::string_view kTimingInicial = "Hora Inicial.: ";
constexpr std::string_view kTimingFinal = "     Hora Final...: ";
constexpr std::string_view kArquivoDuracao = "duracao_";
constexpr std::string_view kArquivoRelatorio = "korvo";

// Gauge.
constexpr std::string_view kCaracterDaBarra = "\xB1";
constexpr std::string_view kCorDoPreenchido = "R+/N+*";

// Work areas and aliases.
constexpr int kAreaOrigem = 1;
constexpr int kAreaDestino = 2;
constexpr std::string_view kAliasOrigem = "arq_orig";
constexpr std::string_view kAliasDestino = "arq_dest";
// The next file, read while the rows of the current one go in.
constexpr std::string_view kAliasProximo = "arq_prox";

}  // namespace rvz::export_texts
