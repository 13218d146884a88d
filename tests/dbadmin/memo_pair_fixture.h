#pragma once
// A table and its memo file whose every record tells whether it reads its
// own memo: for the tests of a table and memo put in place together, and
// an installation cut short by a kill at a chosen step.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/dbf_fixture.h"
#include "dbadmin/import_files.h"
#include "dbadmin/import_install.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz::testing {

// "<base>.dbf" of `rows` records whose key is "<tag> <n>", with, when
// `memo`, the memo "memo de <tag> <n>" grown by n lines (so each pair's
// blocks lie elsewhere).
inline void makeMemoPairTable(const std::string& base, const std::string& tag, int rows, bool memo) {
    dbf::DbfWriter w;
    w.field("C001", 'C', 12);
    if (memo) w.field("C007", 'M', 10);
    for (int n = 1; n <= rows; ++n) {
        const std::string key = tag + " " + std::to_string(n);
        std::vector<std::string> values{key};
        if (memo) values.push_back("memo de " + key + std::string(static_cast<std::size_t>(n) * 600, '.'));
        w.record(values);
    }
    w.write(base + ".dbf");
}

// What "<stem>.dbf" reads: "<tag>" when every record holds its own memo
// (or there is none) and the records are all of one pair; else what went
// wrong ("velho 1 le memo de novo 1").
inline std::string memoPairRead(const std::string& stem) {
    rt::OpenInfo info;
    info.name = stem;
    info.alias = "PAR";
    info.area = rt::workAreas().freeArea();
    if (!rt::workAreas().use(info)) return "nao abriu";
    rt::WorkArea* w = rt::workAreas().byAlias("PAR");
    std::string tag, wrong;
    for (w->goTop(); !w->eof() && wrong.empty(); w->skip(1)) {
        const std::string key = rt::ALLTRIM(w->getValue(1).str());
        const std::string recordTag = key.substr(0, key.find(' '));
        if (tag.empty()) tag = recordTag;
        if (recordTag != tag) wrong = "registros de dois pares";
        if (w->fieldCount() == 2) {
            const std::string memo = w->getValue(2).str();
            if (memo.rfind("memo de " + key + ".", 0) != 0) wrong = key + " le " + memo.substr(0, memo.find('.'));
        }
    }
    rt::workAreas().close(info.area);
    return wrong.empty() ? tag : wrong;
}

// Installs "<temp>" over "<stem>" in a child process, as an import does
// (its temporary table locked), killed with SIGKILL right after step `at`.
// Answers whether the child died so.
inline bool installKilledAfter(const std::string& temp, const std::string& stem, bool memo, InstallStep at) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ImportRunningLock lock;
        if (!lock.take(temp + ".dbf")) ::_exit(2);
        OlderFiles older;
        installImportedTable(temp, stem, memo, older, [&](InstallStep s) {
            if (s == at) ::raise(SIGKILL);
        });
        ::_exit(3);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace rvz::testing
