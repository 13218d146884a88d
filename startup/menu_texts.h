#pragma once
// Texts of the main menu, the connect dialog and the table browser, kept in
// one place so a wording change happens once.
#include <string_view>

#include "dbaccess/lost_connection.h"

namespace rvz::menu_texts {

// Title screen and menu.
inline constexpr std::string_view kTituloAntes = "-=  RovIveza 11.";
inline constexpr std::string_view kTituloDepois = " -  Gerenciamento de Banco de Dados =-";
inline constexpr std::string_view kAbandonar = "ESC-Abandonar";
inline constexpr std::string_view kOpcoes = "      >>>   O P C O E S    <<<        ";
inline constexpr std::string_view kOpcaoA = " A -> Comunicar com Banco de Dados   ";
inline constexpr std::string_view kOpcaoB = " B -> Exportar Arquivos para o BD    ";
inline constexpr std::string_view kOpcaoC = " C -> Arquivos da Conexao Ativa      ";
inline constexpr std::string_view kOpcaoD = " D -> Importar Arquivo em DBF do BD ";
inline constexpr std::string_view kOpcaoE = " E -> Arquivos em DBF para o ECF     ";
inline constexpr std::string_view kOpcaoF = " F -> Menu de Backup de Databases   ";
inline constexpr std::string_view kImportarUm = " A -> Importar Um Arquivo p/ DBF ";
inline constexpr std::string_view kImportarTodos = " B -> Importar Todos para DBF    ";
inline constexpr std::string_view kSemConexao = "Nao existe nenhuma conexao aberta";
inline constexpr std::string_view kVersaoDiferente1 = "Versao ";
inline constexpr std::string_view kVersaoDiferente2 = " Diferente dos Dados ";
// An action of a later build: the operator is told plainly.
inline constexpr std::string_view kAindaNaoDisponivel = " ainda nao disponivel nesta versao";

// Connect dialog.
inline constexpr std::string_view kTituloComunicar = "RovIveza - Modulo de Comunicar";
inline constexpr std::string_view kSistema = "Korvo";
inline constexpr std::string_view kRotuloTipo = "P-PostGres/M-MySql.:";
inline constexpr std::string_view kRotuloHost = "Host...........:";
inline constexpr std::string_view kRotuloBase = "Base de Dados..:";
inline constexpr std::string_view kRotuloUsuario = "Usuario........:";
inline constexpr std::string_view kRotuloSenha = "Senha..........:";
inline constexpr std::string_view kBancoPostgres = "Banco PostgreSql";
inline constexpr std::string_view kBancoMysql = "Banco MySql";
inline constexpr std::string_view kErroConexao = " Erro de Conexao , olhe o sql1.log ";
inline constexpr std::string_view kConexaoOk = "Conexao OK, Numero da Conexao ";
inline constexpr std::string_view kSomenteMP = "Somente pode ser M-P !";

// Table browser.
inline constexpr std::string_view kEspere = "Espere, processando ...";
inline constexpr std::string_view kCabecalhoArquivos = "                                Arquivo      ";
inline constexpr std::string_view kTituloArquivos = "Arquivos da Conexao Ativa";
inline constexpr std::string_view kTotalArquivos = "< Total de Arquivos ";
inline constexpr std::string_view kBarraArquivos =
    "Procurar  Estrutura  Dados_do_Arquivo  Apagar_arquivo  apagar_Todos  Indices";
inline constexpr std::string_view kTeclasArquivos = "PEADTI";
inline constexpr std::string_view kConfirmaTabela = "Confirma a Exclusao da Tabela ";
// The same question for a name too long for it on an 80-column row.
inline constexpr std::string_view kConfirmaTabelaCurta = "Excluir ";
inline constexpr std::string_view kConfirmaTodas = "Confirma a Exclusao de Todas as Tabelas ";
inline constexpr std::string_view kApagando = "Apagando ";
inline constexpr std::string_view kTituloProcurar = "RovIveza - Procurar uma Tabela";
inline constexpr std::string_view kPosicao = "Posicao para Posicionar (Opc.).:";
inline constexpr std::string_view kNoInicio = "Posicionar no Inicio";
inline constexpr std::string_view kNoFinal = "Posicionar no Final";
inline constexpr std::string_view kArquivos = "Arquivo(s).....:";
inline constexpr std::string_view kMascara = "m___.dbf    ";
inline constexpr std::string_view kNaoAchou = "Nao Achou a Tabela ";
inline constexpr std::string_view kNaoAbriu = "Nao foi possivel abrir a Tabela ";
inline constexpr std::string_view kOlheOLog = ", olhe o sqlerror.log";
inline constexpr std::string_view kNaoLeuEstrutura = "Nao foi possivel ler a Estrutura da Tabela ";
inline constexpr std::string_view kNaoApagou = "Nao foi possivel apagar a Tabela ";
inline constexpr std::string_view kNaoLeuLista = "Nao foi possivel ler a lista de Tabelas";
// A lost main connection (dbaccess/lost_connection.h says it everywhere).
inline constexpr std::string_view kConexaoPerdida = rvz::kConexaoPerdida;
inline constexpr std::string_view kConexaoPerdidaLog = rvz::kConexaoPerdidaLog;
// A statement the server has not answered for a while, on the status row:
// "O Banco de Dados nao responde ha 12 s   ESC-Desistir da conexao".
inline constexpr std::string_view kServidorNaoResponde = "O Banco de Dados nao responde ha ";
inline constexpr std::string_view kServidorNaoRespondeFim = " s   ESC-Desistir da conexao";
// A table another session holds: while the browser waits, when it gave up,
// and when the operator left the wait.
inline constexpr std::string_view kEsperandoTabela = "Tabela em uso por outra sessao, esperando ...   ESC-Abandonar";
inline constexpr std::string_view kTabelaEmUso = "Tabela em uso por outra sessao: ";
inline constexpr std::string_view kEsperaAbandonada = "Espera abandonada, Tabela em uso por outra sessao";
inline constexpr std::string_view kNaoLeuDados = "Nao foi possivel ler os Dados da Tabela ";
inline constexpr std::string_view kNaoLeuIndices = "Nao foi possivel ler os Indices da Tabela ";
// The driver's work area reaches a table only by the name its file-name
// mapping gives back unchanged.
inline constexpr std::string_view kNomeForaDoPadrao =
    "Dados nao mostrados: nome fora do padrao (maiuscula, \".\", \":\", branco, >30)";
// A table whose name holds a character the session's code page lacks.
inline constexpr std::string_view kForaDaPagina = "Nome fora da pagina de codigo, tabela inalcancavel: ";
// Registered indexes a drop left because another table holds them:
// kIndicesDeOutraTabela + "indice (tabela), ...".
inline constexpr std::string_view kIndicesDeOutraTabela = "Indices de outra tabela nao excluidos: ";
inline constexpr std::string_view kIndiceNaoRegistrado = "Indice nao criado pelo sistema, nao pode ser apagado aqui: ";
inline constexpr std::string_view kSemRecno = "Tabela sem a coluna ";
inline constexpr std::string_view kSemRecnoFim = ", nao pode ser mostrada: ";
inline constexpr std::string_view kCabecalhoIndices = "  Arquivo      Indice          Chave    ";
inline constexpr std::string_view kTituloIndices = "Indices da Conexao Ativa";
inline constexpr std::string_view kTotalIndices = "< Total de Indices ";
inline constexpr std::string_view kBarraIndices = "ESC-Sair       Apagar_Indices";
inline constexpr std::string_view kConfirmaIndices = "Confirma a Exclusao dos Indices ";
inline constexpr std::string_view kExcluiuIndices = "Excluiu os Indices";
inline constexpr std::string_view kNaoExcluiuIndices = "Nao Excluiu os Indices";
inline constexpr std::string_view kCabecalhoEstrutura = "  Campo         Tipo  Tamanho  Decimais";
inline constexpr std::string_view kTituloEstrutura = "Estrutura da Tabela ";
inline constexpr std::string_view kBarraEstrutura = "ESC-Sair";
inline constexpr std::string_view kTotalCampos = "< Total de Campos ";

}  // namespace rvz::menu_texts
