/*
 * Checks that the keys a file's table will need read only fields the file has.
 * catalogueKeysMissingFields tries the given primary key first, when it is not blank. It then
 * tries each index the built-in catalogue lists for the alias, in order. The first key with
 * missing fields yields a message built by reason. nullopt means every key checked is satisfied,
 * or the alias has no catalogue entry.
 */
#include "dbadmin/export_fit.h"

#include <algorithm>

#include "dbaccess/catalogue.h"
#include "dbadmin/export_texts.h"
#include "runtime/expr.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace tx = export_texts;

namespace {

// The fields `key` reads that the file does not have.  A key that does not
// compile is left to the index build, which names its fault.
std::vector<std::string> missingFields(std::string_view key, const std::vector<rt::FieldInfo>& fields) {
    std::vector<std::string> missing;
    const std::optional<std::vector<std::string>> read = rt::expressionFieldNames(key);
    // A key whose field names cannot be read reports none missing here.
    if (!read) return missing;
    for (const std::string& name : *read) {
        const bool present = std::any_of(fields.begin(), fields.end(),
                                         [&](const rt::FieldInfo& f) { return rt::UPPER(f.name) == name; });
        if (!present) missing.push_back(name);
    }
    return missing;
}

std::string reason(std::string_view file, const std::vector<std::string>& missing, std::string_view which,
                   std::string_view key) {
    std::string text = std::string(tx::kArquivo2) + std::string(file) +
                       std::string(missing.size() == 1 ? tx::kNaoExportadoCampo : tx::kNaoExportadoCampos);
    // Missing names are joined with ", ", so {"A", "B"} gives "A, B"; the singular or plural
    // wording around them follows the count.
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i > 0 ? ", " : "") + missing[i];
    return text + std::string(which) + " \"" + rt::ALLTRIM(key) + "\"" +
           std::string(missing.size() == 1 ? tx::kNaoExiste : tx::kNaoExistem);
}

}  // namespace

std::optional<std::string> catalogueKeysMissingFields(std::string_view file, std::string_view alias,
                                                      std::string_view primaryKey,
                                                      const std::vector<rt::FieldInfo>& fields) {
    if (!rt::ALLTRIM(primaryKey).empty()) {
        const std::vector<std::string> missing = missingFields(primaryKey, fields);
        if (!missing.empty()) return reason(file, missing, tx::kDaChavePrimaria, primaryKey);
    }
    const CatalogueEntry* entry = Catalogue::builtIn().findAlias(alias);
    // An alias the catalogue does not know has no indexes to check, so only the primary key was
    // tested.
    if (!entry) return std::nullopt;
    for (const CatalogueIndex& ix : entry->indexes) {
        const std::vector<std::string> missing = missingFields(ix.key, fields);
        if (!missing.empty()) return reason(file, missing, std::string(tx::kDoIndice) + ix.tag, ix.key);
    }
    return std::nullopt;
}

}  // namespace rvz
