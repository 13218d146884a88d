// The family's older file routines: the per-executable run log over DBF
// files (start row, closing row, one lock file per executable), the older
// supervisor's local file, the two line readers, the pending-item
// placeholders, and the file routines reached by name.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/file_leftovers.h"
#include "services/run_log_dbf.h"

namespace fs = std::filesystem;

namespace rvz {
namespace {

// Each test runs in its own folder with "cfg/" as the configuration path, "korvo005" as the
// running executable, and a clock stopped at 10 Nov 2022 06:08:41. Error descriptions are
// collected and the routine goes on.
class FileLeftovers : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.enter();
        rt::clearGlobals();
        rt::declareGlobal("VCFGCFG", "cfg/");
        rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "korvo005");
        // The fixed clock gives the "20221110" in the log names and the "060841" in the rows.
        rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2022, 11, 10, 6, 8, 41)));
        errors_.clear();
        previous_ = rt::setErrorHandler([this](rt::Error& e) {
            errors_.push_back(e.description);
            return rt::ErrorAction::Default;
        });
        registerFileRoutines();
    }
    void TearDown() override {
        rt::workAreas().closeAll();
        rt::setErrorHandler(previous_);
        rt::setClock(nullptr);
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    // Rows of a DBF as "field|field|..." of the given fields, in record order.
    static std::vector<std::string> rows(const std::string& file, const std::vector<const char*>& fields) {
        std::vector<std::string> out;
        rt::AreaSelect keep(rt::workAreas().current());
        EXPECT_TRUE(rt::dbUseArea(true, "DBFNTX", file, "LIDO", true));
        for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip(1)) {
            std::string line;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const rt::Value v = rt::fieldGetByName(fields[i]);
                line += (i ? "|" : "") + rt::trimBlanks(v.isDate() ? rt::DTOS(v.date()) : rt::padConv(v));
            }
            out.push_back(line);
        }
        rt::workAreas().closeAlias("LIDO");
        return out;
    }
    testing::ScratchFolder dir_{"rvz_fileleft"};
    rt::ErrorHandler previous_;
    std::vector<std::string> errors_;
};

TEST_F(FileLeftovers, RunLogFilesOfTheSuitesExecutables) {
    RunLogFiles f;
    const struct {
        const char* exe;
        bool known;
        const char* lock;
    } cases[] = {{"korvo001", true, "cfg/kort201.sys"},
                 {"KORVO105.EXE", true, "cfg/kort305.sys"},
                 {"korvo005.exe", true, "cfg/kort205.sys"},
                 {"korvo000", false, ""},
                 {"korvo106", false, ""},
                 {"roviveza", false, ""},
                 {"korvo", false, ""}};
    for (const auto& c : cases) {
        f = {};
        EXPECT_EQ(ARQUIVOS__FORA_G_ABREAR__DADOS_POR_ARQUIVO(c.exe, f), c.known) << c.exe;
        EXPECT_EQ(f.lockFile, c.lock) << c.exe;
    }
    // The last case left f without a lock file, yet the names follow korvo005 from the fixture and
    // the clock's day: kord205_20221110.dbf plus three numbered index files.
    ASSERT_TRUE(ARQUIVOS__DBF_LOCAL__CALCULAR_DADOS(f));
    EXPECT_EQ(f.dayLog, "cfg/kord205_20221110.dbf");
    EXPECT_EQ(f.indexFiles, (std::vector<std::string>{"cfg/kord205_20221110_001.ifn", "cfg/kord205_20221110_002.ifn",
                                                      "cfg/kord205_20221110_003.ifn"}));
}

TEST_F(FileLeftovers, RunLogStartRowIsClosedByTheSameProcess) {
    ASSERT_TRUE(ARQUIVOS__DBF__UM_POR_DIA__GRAVAR());
    // Each call appends its own open row, state "A", holding start date, start time, pid and
    // executable, with both end fields blank.
    ASSERT_TRUE(ARQUIVOS__DBF__UM_POR_DIA__GRAVAR());  // a second run of the day (same pid here)
    for (const char* index :
         {"cfg/kord205_20221110_001.ifn", "cfg/kord205_20221110_002.ifn", "cfg/kord205_20221110_003.ifn"})
        EXPECT_TRUE(fs::exists(index)) << index;
    const std::string pid = std::to_string(::getpid());
    const std::vector<const char*> fields = {"SITUACAO",   "DATAINICIO", "HORAINICIO", "NRODOPID",
                                             "EXECUTAVEL", "DATAFINAL",  "HORAFINAL"};
    EXPECT_EQ(rows("cfg/kord205_20221110.dbf", fields),
              (std::vector<std::string>{"A|20221110|060841|" + pid + "|korvo005||",
                                        "A|20221110|060841|" + pid + "|korvo005||"}));
    rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2022, 11, 10, 7, 0, 5)));
    // The last open row of this process is the one closed.
    ASSERT_TRUE(ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR());
    EXPECT_EQ(rows("cfg/kord205_20221110.dbf", fields),
              (std::vector<std::string>{"A|20221110|060841|" + pid + "|korvo005||",
                                        "F|20221110|060841|" + pid + "|korvo005|20221110|070005"}));

    // A run that started yesterday is closed in yesterday's log.
    rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2022, 11, 9, 23, 59, 0)));
    ASSERT_TRUE(ARQUIVOS__DBF__UM_POR_DIA__GRAVAR());
    // The start text set here names the 9th, so closing at 00:01 on the 10th writes DATAFINAL
    // 20221110 into the 9th's log.
    rt::declareGlobal("V_DATA_HORA_INICIO_DO_ZAZARAV", "20221109_235900");
    rt::setClock(std::make_shared<rt::VirtualClock>(rt::localTimePoint(2022, 11, 10, 0, 1, 0)));
    ASSERT_TRUE(ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR());
    EXPECT_EQ(rows("cfg/kord205_20221109.dbf", {"SITUACAO", "DATAFINAL"}), (std::vector<std::string>{"F|20221110"}));

    // A program outside the suite's table keeps no log.
    rt::declareGlobal("V_ARQUIVO_EXECUTAVEL", "roviveza");
    // An executable outside the table gets false from both calls and raises no error.
    EXPECT_FALSE(ARQUIVOS__DBF__UM_POR_DIA__GRAVAR());
    EXPECT_FALSE(ARQUIVOS__DBF__UM_POR_DIA__FINALIZAR());
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(FileLeftovers, ExecutableLockFileIsHeldByOneOpen) {
    ASSERT_TRUE(ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL("korvo002"));
    // A second request from the process that holds the lock still succeeds, and the area KORT202
    // stays open holding executable, pid, date and time in CAMPO01.
    EXPECT_TRUE(ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL("korvo002"));  // this process holds it already
    ASSERT_NE(rt::workAreas().byAlias("KORT202"), nullptr);
    {
        rt::AreaSelect lock(std::string_view("KORT202"));
        EXPECT_EQ(rt::trimBlanks(rt::fieldGetByName("CAMPO01").str()),
                  "korvo002 " + std::to_string(::getpid()) + " 20221110 060841");
    }
    // Another process is refused, quietly (its error handler would end it).
    const pid_t child = ::fork();
    if (child == 0) {
        rt::workAreas().closeAll();
        // In the child an error ends with exit 3, being refused quietly ends with 0, and getting
        // the lock ends with 1, so status 0 shows a quiet refusal.
        rt::setErrorHandler([](rt::Error&) -> rt::ErrorAction { ::_exit(3); });
        ::_exit(ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL("korvo002") ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A name not in the executables table gets no lock.
    EXPECT_FALSE(ARQUIVOS__FORA_G_ABREAR__TRAVAR_DO_EXECUTAVEL("dorvek6b"));
}

TEST_F(FileLeftovers, OlderSupervisorFileIsCreatedOnlyWhenMissing) {
    // With no file name in V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO nothing is created.
    EXPECT_FALSE(DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR());  // no name set
    fs::create_directories("cfg");
    rt::declareGlobal("V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO", "cfg/cfgsupl.sys");
    ASSERT_TRUE(DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR());
    // The file is created and closed again: no SupExt area stays open, and its one row has blank
    // SITUACAO and NRODOPID and PORTSOCKET 0.
    EXPECT_EQ(rt::workAreas().byAlias("SupExt"), nullptr);
    EXPECT_EQ(rows("cfg/cfgsupl.sys", {"SITUACAO", "NRODOPID", "PORTSOCKET"}), (std::vector<std::string>{"||0"}));
    // An existing file (the marker a running supervisor may hold) stays as it is.
    write("cfg/cfgsupl.sys", "held");
    EXPECT_FALSE(DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR());
    std::ifstream in("cfg/cfgsupl.sys");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "held");
}

TEST_F(FileLeftovers, LineReaders) {
    const std::string longLine(130, 'x');
    write("a.txt", "first\r\n\nthird\n" + longLine + "\nlast");
    // This reader keeps each line whole, a 130-character one included, and gives an empty line as
    // "".
    EXPECT_EQ(ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_FREADLINE("a.txt"),
              (std::vector<std::string>{"first", "", "third", longLine, "last"}));
    // This reader splits the long line into 60 + 60 + 10 characters and gives the empty line as
    // one blank.
    EXPECT_EQ(ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_READLINE("a.txt", "S"),
              (std::vector<std::string>{"first", " ", "third", std::string(60, 'x'), std::string(60, 'x'),
                                        std::string(10, 'x'), "last"}));
    // After the two reads the file is gone, and reading it again yields no lines.
    EXPECT_FALSE(fs::exists("a.txt"));
    EXPECT_TRUE(ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_FREADLINE("a.txt").empty());
}

TEST_F(FileLeftovers, PendingItemsAndRoutinesByName) {
    std::vector<std::string> opened;
    rt::registerRoutine("G_BD_ABRE", [&](std::span<rt::Value> a) {
        opened.push_back("open " + a[0].str());
        return rt::Value(true);
    });
    rt::registerRoutine("A1_BD_CLOS_", [&](std::span<rt::Value> a) {
        opened.push_back("close " + a[0].str());
        return rt::Value();
    });
    std::vector<rt::Value> code{std::string("002")};
    // Code "002" opens nothing, while code "001" opens AV2 and closes it again.
    rt::callRoutine("PENDENCIAS__PASTA_LOCAL__RESOLVER", code);
    EXPECT_TRUE(opened.empty());
    code[0] = std::string("001");
    rt::callRoutine("PENDENCIAS__PASTA_LOCAL__RESOLVER", code);
    EXPECT_EQ(opened, (std::vector<std::string>{"open AV2", "close AV2"}));
    EXPECT_FALSE(rt::callRoutine("PENDENCIAS__PASTA_LOCAL__PROCURAR_SE_TEM").logical());
    for (const char* n : {"PENDENCIAS__PASTA_LOCAL__GRAVAR", "PENDENCIAS__PASTA_LOCAL__EXCLUIR",
                          "APAGAR_ARQUIVOS_TEMPORARIOS_KORVOUSB"})
        EXPECT_TRUE(rt::callRoutine(n).isNil()) << n;

    // The retired entries tell so through the alert and change nothing.
    std::vector<std::string> alerts;
    rt::registerRoutine("ALERTA", [&](std::span<rt::Value> a) {
        alerts.push_back(a[0].str());
        return rt::Value(1);
    });
    // Each retired routine shows its alert and writes nothing, so cfg/ is never created.
    EXPECT_FALSE(rt::callRoutine("ARQUIVOS__DBF__UM_POR_DIA__CRIAR_GRAVAR").logical());
    EXPECT_TRUE(rt::callRoutine("ARQUIVOS__DBF_LOCAL__INICIO_FINAL_DA_EXECUCAO").logical());
    EXPECT_FALSE(rt::callRoutine("ARQUIVOS__DBF_LOCAL__INICIO_FINAL__SOCKET").logical());
    EXPECT_EQ(alerts, (std::vector<std::string>{"desativado", "dbflocal", "dbflocal"}));
    EXPECT_FALSE(fs::exists("cfg"));

    // The file routines answer by name as they do in code.
    write("korvo.ini", "x");
    std::vector<rt::Value> copy{std::string("korvo.ini"), std::string("copia.ini")};
    EXPECT_TRUE(rt::callRoutine("ARQUIVOS__COPIAR", copy).logical());
    EXPECT_TRUE(fs::exists("copia.ini") && fs::exists("korvo.ini"));
    std::vector<rt::Value> facts{std::string("copia.ini"), {}, {}, {}};
    EXPECT_TRUE(rt::callRoutine("ARQUIVOS__OBTER_DATA_HORA_TAMANHO", facts).logical());
    // The fourth slot receives the file size, one byte for the single "x".
    EXPECT_EQ(facts[3].toInt(), 1);
    std::vector<rt::Value> name{std::string("korvo.ini")};
    // The clock's date and time go between the name and the extension: korvo.ini becomes
    // korvo__20221110_060841__.ini.
    EXPECT_EQ(rt::callRoutine("ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME", name).str(), "korvo__20221110_060841__.ini");
}

}  // namespace
}  // namespace rvz
