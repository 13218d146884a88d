// The statement runners: EXEC__OLD__COMANDO_SQL (parse, generate, run and
// leave the result open) and COMANDO_SQL__KORVO (run inside a transaction,
// answer by mode, optionally show the rows).
#include "dbaccess/sql_helpers.h"

#include <cctype>

#include "console/frames.h"
#include "console/picker.h"
#include "dbaccess/sql_helpers_support.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/file_write.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "sqldriver/sqlgen.h"
#include "sqldriver/sqlparser.h"
#include "sqldriver/transactions.h"

namespace rvz {

namespace {

// One report hook serves every call. It is kept in a function-local static so it exists before its
// first use. definirRelatorioDoErroSql replaces it and relatarErro reads it.
RelatarErroDoComando& relatorioDoErro() {
    static RelatarErroDoComando relatar;
    return relatar;
}

// An empty hook, whether nothing was installed yet or an empty function was installed, falls back
// to the alert with the error's one-line text. So a caught statement error always reaches the
// user.
void relatarErro(const rt::Error& erro) {
    if (relatorioDoErro()) relatorioDoErro()(erro);
    else ALERTA(rt::errorText(erro));
}

}  // namespace

// The current hook is moved out before the new one is stored, so the caller gets back exactly what
// was installed and can restore it later by passing it back in.
RelatarErroDoComando definirRelatorioDoErroSql(RelatarErroDoComando relatar) {
    RelatarErroDoComando anterior = std::move(relatorioDoErro());
    relatorioDoErro() = std::move(relatar);
    return anterior;
}

namespace sqlh {

// The switch happens only when a number above 0 names a connection other than the active one. A
// number of 0 or below, or the already active number, leaves mudou_ false, and the destructor then
// does nothing.
ConexaoAtivada::ConexaoAtivada(int conexao) {
    if (conexao > 0 && conexao != SR_GETACTIVECONNECTION()) {
        SR_SETACTIVECONNECTION(conexao);
        mudou_ = true;
    }
}

// This runs at scope exit, also when an error unwinds through the caller. It returns to the main
// connection NCNN, not to whichever was active before. When NCNN is 0 or has no connection object,
// the switched connection stays active.
ConexaoAtivada::~ConexaoAtivada() {
    if (!mudou_) return;
    const int principal = static_cast<int>(rt::nameNumber("NCNN"));
    if (principal > 0 && SR_GETCNN(principal)) SR_SETACTIVECONNECTION(principal);
}

void alertaEFalha(const std::string& mensagem, std::string_view operacao) {
    ALERTA(mensagem);
    rt::Error e;
    e.genCode = rt::gencode::Arg;
    e.subSystem = "KORVO";
    e.description = mensagem;
    e.operation = std::string(operacao);
    rt::raise(std::move(e));
}

// The prefix test is case-insensitive after leading whitespace. prefixo must already be upper
// case, since only the text side is upper-cased. Example: "  insert into t" against "INSERT" skips
// two blanks, compares six letters and answers true.
bool comecaCom(std::string_view texto, std::string_view prefixo) {
    std::size_t i = 0;
    while (i < texto.size() && std::isspace(static_cast<unsigned char>(texto[i]))) ++i;
    // i never passes texto.size(), so the subtraction cannot wrap. An empty or all-blank text
    // leaves 0 characters and fails any non-empty prefix.
    if (texto.size() - i < prefixo.size()) return false;
    for (std::size_t k = 0; k < prefixo.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(texto[i + k])) != prefixo[k]) return false;
    return true;
}

}  // namespace sqlh

namespace {

using namespace sqlh;

// The statement may quote row values: the owner's alone, and written under
// a fresh name renamed into place (never through a link left under it).
void gravarArquivoDeErro(const std::string& aviso, std::string_view statement) {
    (void)rt::replaceFile(std::string(kArquivoErroSql), aviso + "\r\n\r\n" + std::string(statement) + "\r\n", 0600);
}

// The display text of one row: text as is, numbers 9 wide with 2
// decimals, dates in the date format, separated by a blank.
std::string linhaDaGrade(const rt::Value& linha) {
    std::string out;
    for (std::size_t i = 0; i < linha.size(); ++i) {
        const rt::Value& v = linha.at(i);
        // A value of any other kind adds no text but still gets its separating blank.
        if (i) out += ' ';
        if (v.isString()) out += v.str();
        else if (v.isNumber()) out += rt::STR(v, 9, 2);
        else if (v.isDate()) out += rt::DTOC(v.date());
        else if (v.isLogical()) out += v.logical() ? "T" : "F";
        else if (v.isTimestamp()) out += rt::TTOC(v.timestamp());
    }
    return out;
}

void mostrarGrade(const rt::Array& linhas) {
    std::vector<std::string> texto;
    texto.reserve(linhas.size());
    for (const auto& l : linhas) texto.push_back(linhaDaGrade(l));
    G_MOLDUR(1, 0, 23, 79, "  Campos", "Retorno do Sql");
    // The count is centred on the frame's bottom row. Example: 3 rows give " Quantidade.: 3 ", 16
    // characters wide, at column (80 - 16) / 2 = 32.
    const std::string total = " Quantidade.: " + std::to_string(linhas.size()) + " ";
    const int coluna = std::max(0, (80 - static_cast<int>(total.size())) / 2);
    rt::screen().say(23, coluna, total);
    rt::ScreenScope escopo;
    escopo.declare("WARRAY", rt::Value::array(rt::Array(texto.size())));
    // The block maps a 1-based row number to that row's text cut to 76 characters, and to ""
    // outside 1..size. It holds texto by reference, which lives until G_DARRAY returns.
    rt::Value rola(rt::makeBlock([&texto](std::span<const rt::Value> a) -> rt::Value {
        const std::int64_t i = a.empty() ? 0 : a[0].toInt();
        if (i < 1 || i > static_cast<std::int64_t>(texto.size())) return rt::Value(std::string());
        return rt::Value(texto[static_cast<std::size_t>(i - 1)].substr(0, 76));
    }));
    int primeiro = 1, atual = 1;
    G_DARRAY(1, 0, 23, 79, "", "ESC-Abandonar", rola, primeiro, atual, std::string_view{});
}

// Only the first column of the first row counts. Text keeps its width: " 0099" is 5 wide, trims to
// "0099", becomes 99 + 1 = 100 and is padded to "00100". A longer result is not cut. No rows, an
// empty row, or another kind of value answers 1.
rt::Value proximoValor(const rt::Array& linhas) {
    rt::Value v;
    if (!linhas.empty() && linhas.front().size() > 0) v = linhas.front().at(0);
    if (v.isString()) {
        const std::size_t largura = v.str().size();
        const std::string s = rt::RTRIM(v.str());
        const std::int64_t n = rt::VAL(rt::ALLTRIM(s)).toInt() + 1;
        std::string digitos = std::to_string(n);
        if (digitos.size() < largura) digitos.insert(0, largura - digitos.size(), '0');
        return rt::Value(digitos);
    }
    if (v.isNumber()) {
        const rt::Number& n = v.numInfo();
        if (n.isInt) return rt::Value(static_cast<long long>(n.i + 1));
        return rt::Value(n.d + 1.0);
    }
    return rt::Value(1);
}

// The failure value for each mode. "N" and any unknown mode both answer false.
rt::Value resultadoDeFalha(std::string_view modo) {
    if (modo == "V" || modo == "L") return rt::Value(0);
    if (modo == "A") return rt::Value::array();
    return rt::Value(false);
}

}  // namespace

bool EXEC__OLD__COMANDO_SQL(std::string_view statement, const rt::Value& valores, SR_CONNECTION*& oConexao,
                            int conexao) {
    RT_ROUTINE("EXEC__OLD__COMANDO_SQL");
    // The guard is built before the connection is read, so SR_GETCONNECTION(0) sees the requested
    // connection.
    ConexaoAtivada ativa(conexao);
    // oConexao is set before parsing, so the caller holds the connection even when the answer is
    // false.
    oConexao = SR_GETCONNECTION(0);
    if (!oConexao) return false;
    const SqlParseResult parse = parseSql(statement);
    if (!parse.ok()) {
        const std::string aviso = "Erro na posicao " + rt::STR(rt::Value(static_cast<long long>(parse.position)), 5) +
                                  " confira no arquivo \"" + std::string(kArquivoErroSql) + "\"";
        ALERTA(aviso);
        gravarArquivoDeErro(aviso, statement);
        ALERTA(aviso);
        // Nothing can be generated from a statement that did not parse:
        // answering false keeps a caller from reading another result.
        return false;
    }
    // A value list that is not an array becomes an empty one, so a statement without placeholders
    // still generates.
    const rt::Value parametros = valores.isArray() ? valores : rt::Value::array();
    const std::string sql = SR_SQLCODEGEN(parse.operations, parametros, oConexao->nSystemID, false);
    // The result stays on the connection for the caller's Fetch and FreeStatement; nothing here
    // reads or frees it.
    const int rc = oConexao->Execute(sql, true);
    return sqlrc::succeeded(rc);
}

rt::Value COMANDO_SQL__KORVO(std::string_view W_SQL, std::string_view WRETORNAR_DADO, std::string_view W_MOSTRAR_ARRAY,
                             SR_CONNECTION** O_SQL_CONEXAO, int NCNN_CONEXAO_PARA_ATIVAR) {
    RT_ROUTINE("COMANDO_SQL__KORVO");
    // The mode is upper-cased once, so "v" acts as "V".
    const std::string modo = rt::UPPER(WRETORNAR_DADO);
    ConexaoAtivada ativa(NCNN_CONEXAO_PARA_ATIVAR);
    SR_CONNECTION* c = SR_GETCNN(0);
    if (O_SQL_CONEXAO) *O_SQL_CONEXAO = c;
    // With no connection, the transaction block is skipped and the mode's failure value is
    // answered.
    bool falhou = c == nullptr;
    rt::Array linhas;
    if (c) {
        // Once the transaction is begun, every path below either commits or rolls back, then ends
        // it.
        SR_BEGINTRANSACTION(*c);
        // The statement runs exactly once; every mode answers from the rows
        // of that one run.
        auto erro = rt::protect([&] {
            rt::Value alvo = rt::Value::array();
            const int rc = c->Exec(W_SQL, true, true, &alvo);
            if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo) {
                falhou = true;
                return;
            }
            if (alvo.isArray()) linhas = *alvo.arr();
            // Only statements starting with INSERT, UPDATE or DELETE also commit all work areas,
            // and they do so before the transaction commits.
            if (comecaCom(W_SQL, "INSERT") || comecaCom(W_SQL, "UPDATE") || comecaCom(W_SQL, "DELETE"))
                rt::workAreas().commitAll();
            // A failed commit counts as failure, so the rollback below runs.
            if (!SR_COMMITTRANSACTION(*c)) falhou = true;
        });
        // A caught error rolls back and goes to the report hook. A failure without an error,
        // meaning a bad return code or a failed commit, only rolls back.
        if (erro) {
            SR_ROLLBACKTRANSACTION(*c);
            relatarErro(*erro);
            falhou = true;
        } else if (falhou) {
            SR_ROLLBACKTRANSACTION(*c);
        }
        SR_ENDTRANSACTION(*c);
    }
    if (falhou) {
        ALERTA("Comando Sql Nao Executado");
        return resultadoDeFalha(modo);
    }
    // The grid is shown before answering, in every mode, but not after a failure.
    if (rt::UPPER(W_MOSTRAR_ARRAY) == "S") mostrarGrade(linhas);
    if (modo == "V") return proximoValor(linhas);
    if (modo == "N") return rt::Value(true);
    if (modo == "L") return rt::Value(static_cast<long long>(linhas.size()));
    if (modo == "A") return rt::Value::array(std::move(linhas));
    return rt::Value(true);
}

}  // namespace rvz
