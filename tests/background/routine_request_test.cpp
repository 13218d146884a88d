// The routine request string: fixed positions, validation, repair and
// routing, the requester data, and the routine catalogue.
#include <gtest/gtest.h>

#include "background/routine_catalogue.h"
#include "background/routine_request.h"
#include "runtime/names.h"

namespace {

using namespace rvz;

// Fixture that clears the runtime's global names before and after each test, so a name set by one
// test never reaches the next.
class RoutineRequest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::clearGlobals();
        // Every test starts in the external supervisor's role; AskingDoesNothingInThisProgramsRole
        // switches to "N" and back itself.
        rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
    }
    void TearDown() override { rt::clearGlobals(); }
};

TEST_F(RoutineRequest, BuildsAndReadsBackWithTheFixedPositions) {
    struct Case {
        PedidoRotina p;
        const char* texto;
    };
    // Only routine, user and establishment are set here, so the expected text shows how
    // montarPedido writes every field left at its PedidoRotina default.
    PedidoRotina daily;
    daily.rotina = 1001;
    daily.usuario = "ADM";
    daily.estab = "01";
    // Worked layout for this request: re-run -1 is written as "-00001" in six places, user "K5" is
    // padded to "K5 " and establishment "2" to "2 ", the executable follows a "_____" marker, and
    // the author text is appended as it stands.
    PedidoRotina full;
    full.palavra = "SUPERVI";
    full.tipo = "E";
    full.rotina = 4;
    full.esperar = "S";
    full.background = "N";
    full.semPath = "S";
    full.limite = 40;
    full.onde = "E";
    full.deNovo = -1;
    full.codigoCfg = 77;
    full.usuario = "K5";
    full.estab = "2";
    full.executavel = "korvo002";
    full.autor = "korvo001###ADM###CAIXA1###L###";
    const Case cases[] = {
        {daily, "ROTINASR1001NSN000000G0000001001ADM01"},
        {full, "SUPERVIE0004SNS000040E-000010077K5 2 _____korvo002+++++korvo001###ADM###CAIXA1###L###"},
    };
    // Besides the exact text, the round trip must hold: lerPedido then montarPedido gives the same
    // string byte for byte, and the negative re-run and the text fields come back unchanged.
    for (const auto& c : cases) {
        const std::string s = montarPedido(c.p);
        EXPECT_EQ(s, c.texto);
        const PedidoRotina back = lerPedido(s);
        EXPECT_EQ(montarPedido(back), s);
        EXPECT_EQ(back.rotina, c.p.rotina);
        EXPECT_EQ(back.deNovo, c.p.deNovo);
        EXPECT_EQ(back.usuario, c.p.usuario);
        EXPECT_EQ(back.executavel, c.p.executavel);
        EXPECT_EQ(back.autor, c.p.autor);
    }
    // Pins the exact supervisor parameter for the pair 123 and 45, so any change to its layout
    // fails here.
    EXPECT_EQ(SUPINT_PARAMETRO_SUPERVISOR(123, 45), "GCTOILCT3343WPI627653A6516875722TBQYLVR00000123000000000045");
}

// The first argument lists the allowed words by digit: ROTINAS passes under "1" but not "2",
// EXECUTA under "3" but not "12", and an unknown word fails even under "123". Below 12 characters,
// routine 0000, or SUPERVI and EXECUTA below 32 characters, the text is refused.
TEST_F(RoutineRequest, ValidationByLengthRoutineAndAllowedWords) {
    struct Case {
        const char* allowed;
        std::string text;
        bool ok;
    } cases[] = {
        {"12", "ROTINASR1001", true},
        {"12", "rotinasR1001", true},  // the word is upper-cased
        {"12", "ROTINASR100", false},  // 11 characters
        {"12", "", false},
        {"12", "ROTINASR0000", false},  // routine 0
        {"2", "ROTINASR1001", false},   // word not allowed
        {"12", "SUPERVIR1001", false},  // SUPERVI needs 32 characters
        {"12", "SUPERVIR1001NSN000000G000000100", false},
        {"12", "SUPERVIR1001NSN000000G0000001001", true},
        {"3", "EXECUTAR1001NSN000000G0000001001", true},
        {"12", "EXECUTAR1001NSN000000G0000001001", false},
        {"123", "OUTRASSR1001NSN000000G0000001001", false},
    };
    for (const auto& c : cases) {
        std::string word, routine;
        // Streaming the text names the failing case in the report.
        EXPECT_EQ(SUPEXT_CONSISTE_PARAMETRO_EXTERNO(c.allowed, c.text, word, routine), c.ok) << c.text;
    }
    std::string word, routine;
    // On success the word comes back upper-cased and the routine as its four characters.
    ASSERT_TRUE(SUPEXT_CONSISTE_PARAMETRO_EXTERNO("1", "rotinasR1001", word, routine));
    EXPECT_EQ(word, "ROTINAS");
    EXPECT_EQ(routine, "1001");
}

TEST_F(RoutineRequest, RepairTakesCatalogueValuesAndCountsFaults) {
    // Kind "N" from the daily trigger, limit and re-run 0.
    auto n = normalizarPedido("1001", "ROTINASN1001NSN000000G0000001001");
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.erros, 1);
    EXPECT_EQ(n.texto.substr(7, 1), "R");
    EXPECT_EQ(n.limite, 30);
    EXPECT_EQ(n.deNovo, -1);
    EXPECT_EQ(n.texto, "ROTINASR1001NSN000030G-000011001");
    EXPECT_EQ(n.roteado, "SUPERVIR1001NSN000030G-000011001");
    EXPECT_EQ(n.expressao, "executa_rotina_diaria(\"A\", \"N\", \"ROTINASN1001NSN000000G0000001001\")");

    // Every flag wrong, negative numbers, configuration code 0.
    n = normalizarPedido("0004", "ROTINASX0004XYZ-00005Q-000020000");
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.texto, "ROTINASR0004NSN000040G0001800004");
    EXPECT_EQ(n.erros, 8);
    // Fault messages give 1-based positions and each ends with CR LF.
    EXPECT_NE(n.textoErros.find("posicao 13, Esperar Executar, nao e \"S\" e nem \"N\" \r\n"), std::string::npos);
    EXPECT_NE(n.textoErros.find("posicao 29 a 31 Codigo para o Arquivo cfg e Menor que Zero  \r\n"), std::string::npos);

    // Missing positions take their defaults without a fault.
    n = normalizarPedido("0004", "ROTINASR0004");
    EXPECT_EQ(n.erros, 0);
    EXPECT_EQ(n.texto, "ROTINASR0004NSN000040G0001800004");

    // Both limits 0: the provisional value and the zero text.
    n = normalizarPedido("0001", "ROTINASR0001NSN000000G0000010001");
    EXPECT_EQ(n.limite, 300);
    EXPECT_EQ(n.erros, 1);
    EXPECT_NE(n.textoErros.find("Dados da Rotina \"0001\" estao zero"), std::string::npos);
}

TEST_F(RoutineRequest, UnknownRoutineIsRefusedAndTheSupervisorItselfRoutesNothing) {
    // An unknown routine fails, and the error text is only the not-found message with the code and
    // a trailing space.
    auto n = normalizarPedido("0077", "ROTINASR0077NSN000010G0000010077");
    EXPECT_FALSE(n.ok);
    EXPECT_EQ(n.textoErros, "nao_achou_a_rotina_para_executar_0077 ");
    // Routine 0009 is known and accepted, but its roteado stays empty, so nothing is passed on.
    n = normalizarPedido("0009", "ROTINASR0009NSN000010G0000010009");
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.roteado, "");

    int pid = -1;
    std::string newText, expr, desc;
    int limit = 0, rerun = 0;
    EXPECT_FALSE(SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA("0077", "ROTINASR0077NSN000010G0000010077", pid, expr, limit,
                                                         rerun, desc, "S", newText));
    // For 1002, limit and re-run 0 in the request come back as 45 and -1, along with the routine's
    // description.
    ASSERT_TRUE(SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA("1002", "SUPERVIR1002NSN000000G0000001002", pid, expr, limit,
                                                        rerun, desc, "S", newText));
    EXPECT_EQ(newText, "SUPERVIR1002NSN000045G-000011002");
    EXPECT_EQ(desc, "Executar Somente a Rotina Mensal");
    EXPECT_EQ(rt::nameText("V_EXECUTANDO_PROGRAMA_DO_ZAZARAV_PRG"), "N");  // silence ends with the call
}

TEST_F(RoutineRequest, AskingDoesNothingInThisProgramsRole) {
    // Outside the supervisor's role the call reports success but does nothing: pid is set to 0 and
    // the output text is left as "x".
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "N");
    int pid = -1;
    std::string newText = "x";
    EXPECT_TRUE(SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS("ROTINASR1001", pid, "S", false, "S", newText));
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(newText, "x");
    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
    EXPECT_FALSE(SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS("ROTINASR100", pid, "S", false, "S", newText));
    // The "_____" executable suffix is dropped, and routine 1003 gets catalogue limit 60 and
    // re-run -1 in the routed SUPERVI text.
    ASSERT_TRUE(SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS("ROTINASR1003_____korvo001", pid, "S", false, "S", newText));
    EXPECT_EQ(newText, "SUPERVIR1003NSN000060G-000011003");
}

// Unknown codes (0003, 9999) return false and leave the defaults 0, 0, "G", "N", "5" and an empty
// expression. The parameter "P1" is put into the expressions of 0002, 1003 and 1004 as a quoted
// argument; 0004 and 0006 ignore it.
TEST_F(RoutineRequest, CatalogueEntries) {
    struct Case {
        const char* code;
        bool known;
        int limite;
        int deNovo;
        const char* onde;
        const char* log;
        const char* tipo;
        const char* expressao;
    } cases[] = {
        {"0001", true, 0, 0, "G", "N", "5", ""},
        {"0002", true, 20, 0, "G", "N", "5", "Arq_Novos__Local_e_Site__Um_Ou_Alguns_para_Verificar(\"P1\")"},
        {"0004", true, 40, 180, "G", "N", "5", "Korvo005__Execucao_korvo005_exe(\"X\", \"5\")"},
        {"0006", true, 30, 120, "E", "N", "5", "Arq_Novos__Local_e_Site__Todos_para_Verificar(\"S\")"},
        {"0009", true, 0, -1, "G", "N", "5", ""},
        {"1003", true, 60, -1, "G", "S", "5", "executa_rot_diaria_e_mensal(\"P1\")"},
        {"1004", true, 20, 1, "G", "S", "G", "efetivar_automaticamente_no_inicio(\"E\", \"P1\")"},
        {"0003", false, 0, 0, "G", "N", "5", ""},
        {"9999", false, 0, 0, "G", "N", "5", ""},
    };
    for (const auto& c : cases) {
        RotinaDados d;
        EXPECT_EQ(SUPEXT_DADOS_DA_ROTINA(c.code, "P1", d), c.known) << c.code;
        EXPECT_EQ(d.limite, c.limite) << c.code;
        EXPECT_EQ(d.deNovo, c.deNovo) << c.code;
        EXPECT_EQ(d.geralOuEstacao, c.onde) << c.code;
        EXPECT_EQ(d.logExecucao, c.log) << c.code;
        EXPECT_EQ(d.tipo, c.tipo) << c.code;
        EXPECT_EQ(d.expressao, c.expressao) << c.code;
        EXPECT_EQ(d.simultaneo, "N");
    }
    RotinaDados d;
    // Routine 1004 sets logSoQuandoFez to "S" even with an empty parameter.
    SUPEXT_DADOS_DA_ROTINA("1004", "", d);
    EXPECT_EQ(d.logSoQuandoFez, "S");
    // Routines that carry their work in the request.
    ASSERT_TRUE(SUPEXT_DADOS_DA_ROTINA("0011", "SUPERVIR0011NSN000025G0000500011ABMENS(\"oi\")", d));
    EXPECT_EQ(d.expressao, "MENS(\"oi\")");
    EXPECT_EQ(d.limite, 25);
    EXPECT_EQ(d.deNovo, 50);
    // A parameter holding every quote cannot become a text literal.
    SUPEXT_DADOS_DA_ROTINA("1003", "a\"b'c[d]", d);
    EXPECT_EQ(d.expressao, "");
    SUPEXT_DADOS_DA_ROTINA("1003", "it's", d);
    EXPECT_EQ(d.expressao, "executa_rot_diaria_e_mensal(\"it's\")");
}

TEST_F(RoutineRequest, RequesterDataAndExecutables) {
    rt::setName("VUSU", "ADM");
    rt::setName("V_KORVO_INI_NOME_DO_PC", "  CAIXA1 ");
    rt::setName("V_ARQUIVO_EXECUTAVEL", "roviveza");
    // The author text is "+++++", then executable, user, trimmed PC name ("  CAIXA1 " becomes
    // "CAIXA1") and "L", each followed by "###". It is also stored in W_AUTOR_PEDIDO_ROT_EXTERNA.
    const std::string autor = SUPEXT_DADOS_AUTOR__GERA_CAMPOS();
    EXPECT_EQ(autor, "+++++roviveza###ADM###CAIXA1###L###");
    EXPECT_EQ(rt::nameText("W_AUTOR_PEDIDO_ROT_EXTERNA"), autor);
    std::string pc, wl, exe, user;
    SUPEXT_DADOS_AUTOR__OBTEM_CAMPOS(autor, pc, wl, exe, user);
    EXPECT_EQ(exe, "roviveza");
    EXPECT_EQ(user, "ADM");
    EXPECT_EQ(pc, "CAIXA1");
    EXPECT_EQ(wl, "L");

    std::string withAutor, without;
    // The split is made at the "+++++" marker: everything before it is the request and everything
    // from it is the author text.
    SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO("SUPERVIR1001" + autor, withAutor, without);
    EXPECT_EQ(withAutor, autor);
    EXPECT_EQ(without, "SUPERVIR1001");

    struct Case {
        const char* routine;
        const char* text;
        const char* exe;
        const char* rest;
    } cases[] = {
        {"0004", "ROTINASR0004_____korvo002", "korvo005", "ROTINASR0004_____korvo002"},
        {"1001", "ROTINASR1001_____korvo003+++++x###", "korvo003", "ROTINASR1001+++++x###"},
        {"1001", "ROTINASR1001", "korvo002", "ROTINASR1001"},
    };
    for (const auto& c : cases) {
        std::string rest;
        EXPECT_EQ(SUPEXT_OBTER_EXECUTAVEL_NO_PARAMETRO(c.routine, c.text, rest), c.exe) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
    EXPECT_EQ(SUPEXT_EXECUTAVEL_PARA_EXECUTAR_A_ROTINA(), "_____korvo002");

    std::string estab;
    // From index 32, three characters give the user and two the establishment; the establishment
    // is also stored in VCODIGUNIDA.
    SUPEXT_EXTRAIR_USUARIO_ESTAB_DO_PARAMETRO("SUPERVIR1001NSN000000G0000001001K5X02", estab, user);
    EXPECT_EQ(user, "K5X");
    EXPECT_EQ(estab, "02");
    EXPECT_EQ(rt::nameText("VCODIGUNIDA"), "02");
    // When the text is too short to hold both fields, both come back empty.
    SUPEXT_EXTRAIR_USUARIO_ESTAB_DO_PARAMETRO("SUPERVIR1001NSN000000G0000001001K5", estab, user);
    EXPECT_EQ(user, "");
    EXPECT_EQ(estab, "");
}

}  // namespace
