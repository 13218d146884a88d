/*
 * Holds the fixed texts of the backup menu, the create, backup and restore forms and their
 * messages. Many are prefixes or suffixes that callers join with values, so their leading and
 * trailing blanks are part of the layout.
 */
#pragma once
// The operator-visible texts of database creation, backup and restore.
// Quoted values are put in with rt::doubleQuoted().
#include <string_view>

namespace rvz::backup_texts {

// Backup menu.
inline constexpr std::string_view kMenuA = " A -> Criar DataBase no Banco               ";
inline constexpr std::string_view kMenuB = " B -> Fazer Backup do Banco                 ";
inline constexpr std::string_view kMenuC = " C -> Enviar Backup para o Banco            ";
inline constexpr std::string_view kMenuD = " D -> Fazer Backup de Arquivo(s) do Banco   ";
inline constexpr std::string_view kMenuE = " E -> Enviar Arquivo(s) do Backup p/o Banco ";

// Form titles and labels.
inline constexpr std::string_view kSistema = "Korvo";
inline constexpr std::string_view kTituloCriar = "RovIveza - Modulo para Criar Database";
inline constexpr std::string_view kTituloBackup = "RovIveza - Modulo para Baixar Backup da Database";
inline constexpr std::string_view kRotuloTipo = "P-PostGres/M-MySql.:";
inline constexpr std::string_view kRotuloHost = "Host...............:";
inline constexpr std::string_view kRotuloNomeDatabase = "Nome do Database...:";
inline constexpr std::string_view kRotuloBase = "Base de Dados......:";
inline constexpr std::string_view kRotuloUsuario = "Usuario............:";
inline constexpr std::string_view kRotuloSenha = "Senha..............:";
inline constexpr std::string_view kRotuloArquivo = "Nome do Arquivo....:";
inline constexpr std::string_view kRotuloDiretorio = "Diretorio PostGres.:";
// The trailing blank separates the label from the answer typed after it.
inline constexpr std::string_view kRotuloPadraoRestore = "Padrao p o Postrgrees (R-pg_Rrestore / P-Psql).: ";
// Shorter than the other labels; the partial restore's table mask is entered after it.
inline constexpr std::string_view kRotuloMascara = "Arquivo(s).....:";
// Initial table mask of the partial restore form.
inline constexpr std::string_view kMascaraInicial = "m___.dbf";
// Named on the screen after a form, by the database kind chosen.
inline constexpr std::string_view kBancoPostgres = "Banco PostgreSql";
inline constexpr std::string_view kBancoMysql = "Banco MySql";
// Initial host of the create form.
inline constexpr std::string_view kHostInicialCriar = "460.1.3.7";
// Message of the create form's kind check when the kind is neither M nor P.
inline constexpr std::string_view kSomenteMP = "Somente pode ser M-P !";

// Create.
inline constexpr std::string_view kConfirmaCriar = "Confirma Criar a DataBase";
inline constexpr std::string_view kConfirma = "Confirma";
// The Esc hint is appended after this text only when Esc can stop the tool.
inline constexpr std::string_view kEspereCriando = "Espere Criando DATABASE";
inline constexpr std::string_view kCriada = "DataBase Criada ";           // + "<database>"
inline constexpr std::string_view kErroCriar = "Nao Criou a DataBase: ";  // + the tool's reason
inline constexpr std::string_view kCriarMysql = "Criar DataBase so para PostGres";

// Backup.
inline constexpr std::string_view kTipoNaoAchado1 =
    "Nao Achou o Tipo de Banco de Dados da conexao para fazer o Backup ";
inline constexpr std::string_view kTipoNaoAchado2 = "O Definido e  -> P-Postgres   -> M-Mysql ";
inline constexpr std::string_view kTipoNaoAchado3 = "Definido nesta DataBase - w_tipo_bd.: ";
// The unattended backup connects with the station file of the folder it
// was started in: "<kSemArquivoDaEstacao> "<folder>"<kSemArquivoDaEstacaoFim>".
inline constexpr std::string_view kArquivoDaEstacao = "korvo.ini";
inline constexpr std::string_view kSemArquivoDaEstacao = "Nao Achou o Arquivo korvo.ini na pasta ";
inline constexpr std::string_view kSemArquivoDaEstacaoFim = ": o BKP conecta com os dados dele";
// Followed by ";;" and the connection string, which has the password removed.
inline constexpr std::string_view kErroConectarBackup = " Erro ao Conectar a outra Database para o Fazer o Backup ";
inline constexpr std::string_view kConfirmaBackup = "Confirma o Backup";
inline constexpr std::string_view kEspereBackup = "Espere, Fazendo Backup";
inline constexpr std::string_view kEscAbandonar = "   ESC-Abandonar";
// Starts with a blank because it is appended right after the tool's name.
inline constexpr std::string_view kAbandonado = " abandonado pelo operador (ESC)";  // after the tool's name
inline constexpr std::string_view kTabelaEmUso = "Tabela em uso por outra sessao: ";  // + the tool's reason
inline constexpr std::string_view kMysqlLinux = "Backup mysql linux nao disponivel";
inline constexpr std::string_view kBackupGerado1 = "Arquivo de Backup ";  // + "<file>" + kBackupGerado2
inline constexpr std::string_view kBackupGerado2 = " Gerado...";
inline constexpr std::string_view kNaoGerou = "Nao Gerou o arquivo de Backup ";  // + name or the tool's reason
// Logged followed by the zip's path; the failing form also gets the reason in parentheses.
inline constexpr std::string_view kCompactou = "compactou bkp no arquivo ";
inline constexpr std::string_view kNaoCompactou = "nao compactou bkp no arquivo ";
inline constexpr std::string_view kNaoCopiou = "Nao Copiou o Backup para ";  // + "<folder>" + ": " + why
inline constexpr std::string_view kCopiou = "Copiou o Backup para ";         // + "<file>"
// Why not, after "Nao Copiou o Backup para "<folder>": ".
inline constexpr std::string_view kPastaNaoExiste = "a pasta nao existe";
inline constexpr std::string_view kNaoEPasta = "nao e uma pasta";
inline constexpr std::string_view kPastaNaoGravavel = "a pasta nao pode ser gravada";  // + " (<system's words>)"
inline constexpr std::string_view kDiscoCheio = "disco cheio";                         // + " (<system's words>)"
inline constexpr std::string_view kLinkDeOutro =
    "passa por um link simbolico de outro usuario (";  // + "<user>)": a link of the name not followed

// Restore.
inline constexpr std::string_view kErroConexao = " Erro de Conexao , olhe o sql1.log ";
inline constexpr std::string_view kConfirmaVoltar = "Confirma Voltar o Backup";
inline constexpr std::string_view kEspereEnviando = "Espere, Enviando o Backup";
inline constexpr std::string_view kUmSoWindows = "voltar Arquivos do Backup so para PostGres Windows";
inline constexpr std::string_view kVoltarMysql = "Voltar o Backup so para PostGres";
inline constexpr std::string_view kNaoAchouArquivo = "Nao achou o arquivo ";  // + file
inline constexpr std::string_view kDatabaseComTabelas1 = "A Database ";       // + "<database>" + ...2
inline constexpr std::string_view kDatabaseComTabelas2 = " ja tem tabelas, crie uma Database nova para voltar o Backup";
inline constexpr std::string_view kErroVoltar = "Nao Voltou o Backup: ";    // + the tool's reason
inline constexpr std::string_view kVoltou = "Backup Voltado na Database ";  // + "<database>"

// Tools and folders.
inline constexpr std::string_view kSemDiretorio = "Nao Possui o Diretorio do Postgres ";  // + "<folder>"
// Together with the second part this says the tool is missing, quoting the tool and the folder; a
// blank folder shows as an empty quoted folder.
inline constexpr std::string_view kFaltaArquivo1 = "Falta Arquivo ";                      // + "<tool>" + 2 + "<folder>"
inline constexpr std::string_view kFaltaArquivo2 = " na pasta ";

// Sending a backup to the maker's site.
inline constexpr std::string_view kEnviarLinux = "Nao Disponivel para Linux";

// Stand-in folder of the tools shown in the forms.
inline constexpr std::string_view kDiretorioInicial = "/opt/PostgreSQL/9.6/bin/";

}  // namespace rvz::backup_texts
