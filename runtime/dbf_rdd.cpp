// The DBF driver object: makes DBF work areas and answers the table-file
// questions that need no open area.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/dbf.h"
#include "runtime/dbf_area.h"

namespace rt {

namespace {

// Answers true only when stat() succeeds and the path is a regular file, so a directory or a
// missing path both answer false.
bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Cuts at the last dot only when that dot comes after the last slash: "data/t.dbf" gives "data/t",
// while "v1.2/t" stays whole.
std::string withoutExtension(const std::string& p) {
    auto slash = p.find_last_of('/');
    auto dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return p.substr(0, dot);
    return p;
}

class DbfRdd final : public Rdd {
public:
    explicit DbfRdd(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    // Each call makes a fresh dbf::DbfArea; the driver itself keeps no area state.
    std::unique_ptr<WorkArea> newWorkArea() override { return std::make_unique<dbf::DbfArea>(); }

    // The name goes through dbfFileName() first, so "cust" tests "cust.dbf"; the int argument is
    // ignored here and in drop and rename.
    bool exists(const std::string& name, int) override { return isFile(dbfFileName(name)); }

    bool drop(const std::string& name, int) override {
        const std::string file = dbfFileName(name);
        // Memo files are touched only after the table itself is gone; a failed table unlink
        // answers false and leaves everything in place.
        if (::unlink(file.c_str()) != 0) return false;
        const std::string base = withoutExtension(file);
        // Tries both spellings of both memo extensions; a spelling that does not exist fails
        // quietly and does not change the answer.
        for (const char* ext : {".dbt", ".DBT", ".fpt", ".FPT"}) ::unlink((base + ext).c_str());
        return true;
    }

    bool rename(const std::string& from, const std::string& to, int) override {
        // Both names get ".dbf" added when they lack an extension; only the table file is renamed
        // here.
        return std::rename(dbfFileName(from).c_str(), dbfFileName(to).c_str()) == 0;
    }

    // Only the table and memo extensions are answered; every other code gives an empty Value.
    Value rddInfo(int code, const Value&, int) override {
        switch (code) {
            case dbi::TableExt: return Value(std::string(".dbf"));
            case dbi::MemoExt: return Value(std::string(".dbt"));
            default: return {};
        }
    }

private:
    std::string name_;
};

}  // namespace

// Trims blanks at both ends, then adds ".dbf" when the name has no dot or its last dot lies in a
// directory part: "  cust " gives "cust.dbf", "cust.old" stays as it is, "v1.2/cust" gives
// "v1.2/cust.dbf".
std::string dbfFileName(const std::string& name) {
    std::string n = name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    // When no non-blank character is left, which after the trailing trim means the string is
    // already empty, this erases n.size() characters, that is nothing.
    n.erase(0, n.find_first_not_of(' ') == std::string::npos ? n.size() : n.find_first_not_of(' '));
    auto slash = n.find_last_of('/');
    auto dot = n.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) n += ".dbf";
    return n;
}

std::unique_ptr<Rdd> makeDbfRdd(std::string name) { return std::make_unique<DbfRdd>(std::move(name)); }

}  // namespace rt
