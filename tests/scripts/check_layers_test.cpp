// The layer check of the build (scripts/check-layers.sh) over small source
// trees of its own: includes down the layers pass, an include up a layer
// in any spelling, a library linking upwards and a source folder missing
// from the table fail, and the failure names the file, the line and the
// include.  A check that silently passes everything would let the layers
// erode unseen.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/scratch_folder.h"
#include "common/test_files.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Exit status of the script, or -1 when it did not exit normally, together with what it wrote to
// standard error.
struct Outcome {
    int status = -1;
    std::string messages;
};

class CheckLayers : public ::testing::Test {
protected:
    // Writes a file under the scratch tree, creating its folders first and replacing any earlier
    // contents.
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }

    // Runs the real script from the source tree against the scratch tree, capturing standard error
    // in messages.txt at the tree's root. The file is removed after reading, so the next run in
    // the same test starts without it.
    Outcome run() {
        const fs::path script = fs::path(RVZ_TESTS_SOURCE_DIR).parent_path() / "scripts" / "check-layers.sh";
        const fs::path out = root_ / "messages.txt";
        const std::string command = testing::shellQuoted(script.string()) + " " +
                                    testing::shellQuoted(root_.path().string()) + " 2>" +
                                    testing::shellQuoted(out.string());
        // std::system returns a wait status, which is decoded with WIFEXITED and WEXITSTATUS.
        const int raw = std::system(command.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.messages = testing::readFile(out);
        fs::remove(out);
        return o;
    }

    testing::ScratchFolder root_{"rvz-layers"};
};

// Each folder here includes only itself, lower folders or system headers, and the CMake DEPS point
// downward as well. The script must then exit 0 and print nothing.
TEST_F(CheckLayers, IncludesDownTheLayersPass) {
    write("runtime/value.h", "#pragma once\n");
    write("sqldriver/sql.h", "#pragma once\n#include \"runtime/value.h\"\n");
    write("console/box.cpp", "#include \"console/box.h\"\n#include \"runtime/value.h\"\n#include <vector>\n");
    write("startup/main.cpp", "#include \"dbadmin/export.h\"\n#include \"form/form.h\"\n");
    // Tests sit above everything.
    write("tests/x_test.cpp", "#include \"startup/entry.h\"\n");
    write("dbaccess/CMakeLists.txt", "rvz_library(rvz_dbaccess SOURCES a.cpp DEPS rvz_runtime rvz_services)\n");
    const Outcome o = run();
    EXPECT_EQ(o.status, 0) << o.messages;
    EXPECT_EQ(o.messages, "");
}

TEST_F(CheckLayers, AnIncludeUpALayerFailsNamingFileLineAndInclude) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#include \"errors/error_report.h\"", "dbaccess/sql.cpp:2: includes \"errors/error_report.h\""},
        {"#include <startup/shutdown.h>", "dbaccess/sql.cpp:2: includes \"startup/shutdown.h\""},
        {"  #  include \"form/form.h\"  // the form", "dbaccess/sql.cpp:2: includes \"form/form.h\""},
    };
    for (const auto& [line, expected] : cases) {
        write("dbaccess/sql.cpp", "#include \"runtime/value.h\"\n" + line + "\n");
        const Outcome o = run();
        EXPECT_EQ(o.status, 1) << line;
        EXPECT_NE(o.messages.find(expected), std::string::npos) << line << "\n" << o.messages;
    }
}

// Every upward include is reported, in headers as in sources, followed by a count of all of them.
TEST_F(CheckLayers, EveryUpwardIncludeOfAHeaderIsReported) {
    write("services/lock.h", "#pragma once\n#include \"dbaccess/open_table.h\"\n");
    write("console/form.cpp", "#include \"services/record_lock.h\"\n#include \"errors/error_report.h\"\n");
    const Outcome o = run();
    EXPECT_EQ(o.status, 1);
    for (const char* expected : {"services/lock.h:2: includes \"dbaccess/open_table.h\"",
                                 "console/form.cpp:1: includes \"services/record_lock.h\"",
                                 "console/form.cpp:2: includes \"errors/error_report.h\"", "3 upward reference(s)"})
        EXPECT_NE(o.messages.find(expected), std::string::npos) << expected << "\n" << o.messages;
}

// A DEPS entry naming a higher library fails like an upward include, and the message names the
// CMake file and the library.
TEST_F(CheckLayers, ALibraryLinkingUpwardsFails) {
    write("errors/CMakeLists.txt", "rvz_library(rvz_errors SOURCES a.cpp DEPS rvz_runtime rvz_startup)\n");
    const Outcome o = run();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("errors/CMakeLists.txt: links rvz_startup"), std::string::npos) << o.messages;
}

// background/ sits above update/, dbadmin/ and form/ in the order but
// includes only runtime/ to errors/: it reaches update/ by routine name.
TEST_F(CheckLayers, TheBackgroundIncludesRuntimeToErrorsOnly) {
    // Including runtime/ and errors/ passes. Each of update/, dbadmin/ and form/ then fails, with
    // the background rule quoted in the message.
    write("background/task.cpp",
          "#include \"background/task.h\"\n#include \"runtime/value.h\"\n#include \"errors/error_report.h\"\n");
    write("background/CMakeLists.txt", "rvz_library(rvz_background SOURCES a.cpp DEPS rvz_runtime rvz_errors)\n");
    Outcome o = run();
    EXPECT_EQ(o.status, 0) << o.messages;
    for (const char* folder : {"update", "dbadmin", "form"}) {
        write("background/task.cpp", "#include \"runtime/value.h\"\n#include \"" + std::string(folder) + "/x.h\"\n");
        o = run();
        EXPECT_EQ(o.status, 1) << folder;
        EXPECT_NE(o.messages.find("background/task.cpp:2: includes \"" + std::string(folder) +
                                  "/x.h\": background/ includes runtime/ to errors/ only"),
                  std::string::npos)
            << o.messages;
    }
    write("background/task.cpp", "#include \"runtime/value.h\"\n");
    // Linking rvz_update breaks the same rule at the CMake level.
    write("background/CMakeLists.txt", "rvz_library(rvz_background SOURCES a.cpp DEPS rvz_runtime rvz_update)\n");
    o = run();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("background/CMakeLists.txt: links rvz_update: background/ includes runtime/ to errors/"),
              std::string::npos)
        << o.messages;
    // The program above it still includes both.
    write("background/CMakeLists.txt", "rvz_library(rvz_background SOURCES a.cpp DEPS rvz_runtime)\n");
    // startup/ sits above both background/ and update/, so it may include both.
    write("startup/main.cpp", "#include \"background/task.h\"\n#include \"update/update.h\"\n");
    o = run();
    EXPECT_EQ(o.status, 0) << o.messages;
}

TEST_F(CheckLayers, ASourceFolderOutsideTheTableFails) {
    // Every folder that holds sources must appear in the layer table.
    write("reports/report.cpp", "#include \"runtime/value.h\"\n");
    const Outcome o = run();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("reports/ holds sources but is not in the layer table"), std::string::npos) << o.messages;
}

}  // namespace
}  // namespace rvz
