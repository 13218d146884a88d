#pragma once
// A table of the catalogue opened by alias for the life of a scope; the
// caller's current work area stays current (select the alias to work on it).
//
// The toolkit and the services sit below the database-access layer, so the
// table is opened and closed through the routines that layer registers by
// name (G_BD_ABRE, A1_BD_CLOS_); a table the caller already had open stays
// open.
#include <string>
#include <string_view>

namespace rvz {

class AliasScope {
public:
    explicit AliasScope(std::string_view alias);
    ~AliasScope();
    AliasScope(const AliasScope&) = delete;
    AliasScope& operator=(const AliasScope&) = delete;
    // The alias is open (by this scope or before it).
    bool ok() const;

private:
    std::string alias_;
    int area_;
    bool opened_ = false;
};

}  // namespace rvz
