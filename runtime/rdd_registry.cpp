// Drivers registered by name.  The registry lives for the whole run; a
// driver registered twice keeps its first registration (the run-time's
// rule: a second registration of a name is refused).
#include <algorithm>
#include <map>

#include "runtime/dbf.h"
#include "runtime/rdd.h"
#include "runtime/strfuncs.h"

namespace rt {

namespace {

struct Registry {
    std::map<std::string, std::unique_ptr<Rdd>> drivers;
    std::vector<std::string> order;
    std::string defaultName = "DBFNTX";
};

void add(Registry& r, std::unique_ptr<Rdd> driver) {
    std::string key = rt::UPPER(driver->name());
    driver->init();
    r.drivers.emplace(key, std::move(driver));
    r.order.push_back(key);
}

// The DBF drivers are part of the run-time and present from the start.
Registry& registry() {
    static Registry r;
    static const bool builtins = [] {
        add(r, makeDbfRdd("DBFNTX"));
        add(r, makeDbfRdd("DBFCDX"));
        return true;
    }();
    (void)builtins;
    return r;
}

}  // namespace

bool registerRdd(std::string_view name, const RddFactory& factory) {
    auto& r = registry();
    std::string key = rt::UPPER(name);
    if (key.empty() || r.drivers.count(key) || !factory) return false;
    auto driver = factory();
    if (!driver) return false;
    driver->init();
    r.drivers.emplace(key, std::move(driver));
    r.order.push_back(key);
    return true;
}

Rdd* findRdd(std::string_view name) {
    auto& r = registry();
    auto it = r.drivers.find(rt::UPPER(name));
    return it == r.drivers.end() ? nullptr : it->second.get();
}

std::vector<std::string> rddList() { return registry().order; }

std::string defaultRdd() { return registry().defaultName; }

std::string setDefaultRdd(std::string_view name) {
    auto& r = registry();
    std::string previous = r.defaultName;
    if (!name.empty() && findRdd(name)) r.defaultName = rt::UPPER(name);
    return previous;
}

void exitAllRdds() {
    auto& r = registry();
    for (auto it = r.order.rbegin(); it != r.order.rend(); ++it) r.drivers[*it]->exit();
}

}  // namespace rt
