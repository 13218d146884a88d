#pragma once
// The DBF table driver, registered as "DBFNTX" and "DBFCDX" (the two names
// of the suite's DBF tables; both read and write dBase III tables with DBT
// memos, read FoxPro FPT memos, and keep their orders in NTX index files:
// runtime/ntx_file.h).
#include <memory>
#include <string>

#include "runtime/rdd.h"

namespace rt {

std::unique_ptr<Rdd> makeDbfRdd(std::string name);

// The file a table name stands for: ".dbf" is added when the name has no
// extension.
std::string dbfFileName(const std::string& name);

}  // namespace rt
