#pragma once
// The error module's fixed texts: labels of the error message, the option
// names, the report's section titles and labels, the log-file name pieces
// and the error-log table's identity.  Stored files and the error-report
// collector rely on them, so they change here or nowhere.
#include <string_view>

namespace rvz::errtexts {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kCr = "\r";

// Level message (four error lines and the call levels).
inline constexpr std::string_view kProcName = "oError:ProcName -> ";
inline constexpr std::string_view kModuleName = "oError:ModuleName -> ";
inline constexpr std::string_view kDescription = "oError:description -> ";
inline constexpr std::string_view kProcLine = "oError:ProcLine() -> ";
inline constexpr std::string_view kCalledFrom = "Called from :";
inline constexpr std::string_view kInModule = ") in Module:";
inline constexpr std::string_view kInModuleLower = ") in module: ";
inline constexpr std::string_view kNotFound = "nao Achou";
inline constexpr std::string_view kErrorAt = "Error at ...:";

// The one-line message.
inline constexpr std::string_view kError = "Error";
inline constexpr std::string_view kWarning = "Warning";
inline constexpr std::string_view kUnknown = "???";
inline constexpr std::string_view kDosError = "(Dos Error ";

// Options offered to the operator, in this order.
inline constexpr std::string_view kQuit = "Quit";
inline constexpr std::string_view kRetry = "Retry";
inline constexpr std::string_view kDefault = "Default";

// Per-level message globals: prefix + level in three digits + suffix.
inline constexpr std::string_view kLevelGlobalPrefix = "V__MENSAGEM__";
inline constexpr std::string_view kLevelGlobalSuffix = "__LOG__ERRO";

// Log files: "relat" + separator + exe(8) + "_erro_" + yyyymmdd + "_" +
// hhmmss + "_01" / "_02" + ".log".
inline constexpr std::string_view kReportFolder = "relat";
inline constexpr std::string_view kFileInfix = "_erro_";
inline constexpr std::string_view kFirst = "_01";
inline constexpr std::string_view kSecond = "_02";
inline constexpr std::string_view kLogExt = ".log";

// Environment report.
inline constexpr std::string_view kErrorLogTitle = " Error Log ";
inline constexpr std::string_view kEnvTitle = " Environmental Information ";
inline constexpr std::string_view kAreasTitle = "Detailed Work Area Items";
inline constexpr std::string_view kInternalTitle = " Internal Error Handling Information  ";
inline constexpr std::string_view kTraceTitle = " Trace Through:";
inline constexpr std::string_view kTraceRule = "----------------";
inline constexpr std::string_view kScreenTitle = " Video Screen Dump ";
inline constexpr std::string_view kNoScreen = " Video Screen Dump not available";
inline constexpr std::string_view kTraceInModule = " in Module: ";

inline constexpr std::string_view kDate = "Date...............: ";
inline constexpr std::string_view kTime = "Time...............: ";
inline constexpr std::string_view kAppName = "Application name...: ";
inline constexpr std::string_view kWorkstation = "Workstation name...: ";
inline constexpr std::string_view kMemory = "Available memory...: ";
inline constexpr std::string_view kDisk = "Current disk.......: ";
inline constexpr std::string_view kDirectory = "Current directory..: ";
inline constexpr std::string_view kFreeSpace = "Free disk space....: ";
inline constexpr std::string_view kOpSystem = "Operating system...: ";
inline constexpr std::string_view kRtVersion = "Run-time version...: ";
inline constexpr std::string_view kRtBuild = "Run-time build.....: ";
inline constexpr std::string_view kCompiler = "Compiler...........: ";
inline constexpr std::string_view kMultiThread = "Multi-threading....: ";
inline constexpr std::string_view kOptimisation = "Optimisation mode..: ";
inline constexpr std::string_view kCurrentArea = "Current Area ......:";

inline constexpr std::string_view kAreaNo = "Work Area No ......: ";
inline constexpr std::string_view kAlias = "Alias .............: ";
inline constexpr std::string_view kRecno = "Current Recno .....: ";
inline constexpr std::string_view kFilter = "Current Filter ....: ";
inline constexpr std::string_view kRelation = "Relation Exp. .....: ";
inline constexpr std::string_view kIndexOrder = "Index Order .......: ";
inline constexpr std::string_view kActiveKey = "Active Key ........: ";

inline constexpr std::string_view kSubsystem = "Subsystem Call ....: ";
inline constexpr std::string_view kSystemCode = "System Code .......: ";
inline constexpr std::string_view kDefaultStatus = "Default Status ....: ";
inline constexpr std::string_view kDescriptionLabel = "Description .......: ";
inline constexpr std::string_view kOperation = "Operation .........: ";
inline constexpr std::string_view kArguments = "Arguments .........: ";
inline constexpr std::string_view kInvolvedFile = "Involved File .....: ";
inline constexpr std::string_view kDosErrorCode = "dos Error Code ....: ";

// The run-time settings listed in the report, in this order.
inline constexpr std::string_view kSettings[] = {
    "SET ALTERNATE",       "SET ALTFILE",        "SET AUTOPEN",       "SET AUTORDER",     "SET AUTOSHARE",
    "SET BACKGROUNDTASKS", "SET BACKGROUNDTICK", "SET BELL",          "SET BLINK",        "SET CANCEL",
    "SET CENTURY",         "SET COLOR",          "SET CONFIRM",       "SET CONSOLE",      "SET COUNT",
    "SET CURSOR",          "SET DATE FORMAT",    "SET DBFLOCKSCHEME", "SET DEBUG",        "SET DECIMALS",
    "SET DEFAULT",         "SET DEFEXTENSIONS",  "SET DELETED",       "SET DELIMCHARS",   "SET DELIMETERS",
    "SET DEVICE",          "SET DIRCASE",        "SET DIRSEPARATOR",  "SET EOL",          "SET EPOCH",
    "SET ERRORLOG",        "SET ERRORLOOP",      "SET ESCAPE",        "SET EVENTMASK",    "SET EXACT",
    "SET EXCLUSIVE",       "SET EXIT",           "SET EXTRA",         "SET EXTRAFILE",    "SET FILECASE",
    "SET FIXED",           "SET FORCEOPT",       "SET HARDCOMMIT",    "SET IDLEREPEAT",   "SET INSERT",
    "SET INTENSITY",       "SET LANGUAGE",       "SET MARGIN",        "SET MBLOCKSIZE",   "SET MCENTER",
    "SET MESSAGE",         "SET MFILEEXT",       "SET OPTIMIZE",      "SET OUTPUTSAFETY", "SET PATH",
    "SET PRINTER",         "SET PRINTERJOB",     "SET PRINTFILE",     "SET SCOREBOARD",   "SET SCROLLBREAK",
    "SET SOFTSEEK",        "SET STRICTREAD",     "SET TRACE",         "SET TRACEFILE",    "SET TRACESTACK",
    "SET TRIMFILENAME",    "SET TYPEAHEAD",      "SET UNIQUE",        "SET VIDEOMODE",    "SET WRAP",
};

// The run-time's identity in the report.
inline constexpr std::string_view kRuntimeName = "roviveza run-time";
inline constexpr std::string_view kRuntimeVersion = "roviveza run-time 1.0";

// Error-log table: alias Y0, file m610, SQL table m610_dbf.
inline constexpr std::string_view kLogAlias = "Y0";
inline constexpr std::string_view kLogTable = "m610_dbf";
inline constexpr std::string_view kKindRuntime = "1";
inline constexpr std::string_view kKindSqlError = "2";
inline constexpr std::string_view kNotSent = "N";

// The older handlers kept in the module.
inline constexpr std::string_view kOlderHandlerColours = "W+/R,W+/B";
inline constexpr std::string_view kInsideErrorSys =
    "Erro Dentro da Rotina ErrorSys() que trata os Erros em outras funcoes :;";
// The error file of the dialogue's "see the error" button: VTMP + user code
// + five-digit sequence + ".kor".
inline constexpr std::string_view kSeeErrorExt = ".kor";

// The program's own notes (not shown to an operator).
inline constexpr std::string_view kRowFailed = "Falha ao gravar o log de erros";
inline constexpr std::string_view kUnattendedNote = "Erro sem operador, programa encerrado: ";
inline constexpr std::string_view kUnattendedSeeFile = " - veja ";
inline constexpr std::string_view kCloseWindowAlert = "fechar_janela_de_log_de_erro";

}  // namespace rvz::errtexts
