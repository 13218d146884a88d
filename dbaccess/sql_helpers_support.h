#pragma once
// Small pieces the SQL helper units share.
#include <string>
#include <string_view>

namespace rvz::sqlh {

// Makes a connection (above 0) the active one for the life of the guard,
// then gives NCNN the active place again when it was changed.
class ConexaoAtivada {
public:
    explicit ConexaoAtivada(int conexao);
    ~ConexaoAtivada();
    ConexaoAtivada(const ConexaoAtivada&) = delete;
    ConexaoAtivada& operator=(const ConexaoAtivada&) = delete;

private:
    bool mudou_ = false;
};

// Misuse of a helper by the code that calls it: the alert, then a run-time
// error naming the routine so that the error handler records the stack.
void alertaEFalha(const std::string& mensagem, std::string_view operacao);

// True when the statement starts (after blanks) with the upper-case word.
bool comecaCom(std::string_view texto, std::string_view prefixo);

}  // namespace rvz::sqlh
