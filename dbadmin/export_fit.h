#pragma once
// Whether a catalogued file can become its table: the catalogue's primary
// key and every index key read fields by name, and a file that bears a
// catalogued name but holds other fields (a copy of another table) would
// leave a table that none of them can be built on.  Asked before anything
// of the existing table is dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/rdd.h"

namespace rvz {

// The reason the file cannot be exported as the catalogue entry `alias`
// ("Arquivo m001.dbf nao exportado: o campo C001 da chave primaria "C001"
// nao existe no arquivo"): the first key, primary key first and then the
// index tags in catalogue order, that reads a field the file lacks, with
// every field of it that is missing.  nullopt when every key fits.
std::optional<std::string> catalogueKeysMissingFields(std::string_view file, std::string_view alias,
                                                      std::string_view primaryKey,
                                                      const std::vector<rt::FieldInfo>& fields);

}  // namespace rvz
