#pragma once
// The catalogue of numbered background routines: what each code runs, for
// how long and how often.
#include <string>
#include <string_view>

namespace rvz {

struct RotinaDados {
    std::string descricao;
    std::string expressao;  // callable text, run in the child
    int limite = 0;         // time limit
    int deNovo = 0;         // re-run interval; -1 = always
    std::string simultaneo = "N";
    std::string geralOuEstacao = "G";
    std::string logExecucao = "N";
    std::string logSoQuandoFez = "N";
    std::string tipo = "5";
};

// True for a catalogue code (4 digits, e.g. "1001"); `dados` receives the
// entry.  `parametro` is the module parameter put into the run expression;
// routines 0010 and 0011 take their expression, limit and re-run interval
// from the request string given in `parametro`.
bool SUPEXT_DADOS_DA_ROTINA(std::string_view code, std::string_view parametro, RotinaDados& dados);

// A call text "NAME(arg, ...)" with every argument as a text literal; empty
// when an argument cannot be written as a literal (it holds every quote).
std::string chamadaComTextos(std::string_view name, std::initializer_list<std::string_view> args);

}  // namespace rvz
