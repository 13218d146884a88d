#pragma once
// The family-wide global settings the start-up sequence declares, group by
// group, each with its initial value.  Every default lives in globals.cpp and
// nowhere else; the sequence declares the groups in the order listed here.
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz::globals {

struct Setting {
    std::string_view name;
    rt::Value value;
};

// Each group as a list of {name, initial value}.  Values that depend on the
// moment (dates, process id) are computed when the list is built.
std::vector<Setting> errorAndConnectionState();  // read by shut-down and error handler
std::vector<Setting> processIdentity();
std::vector<Setting> processRole();
std::vector<Setting> backgroundExecution();
std::vector<Setting> backgroundSlots();
std::vector<Setting> firstRunOfDay();
std::vector<Setting> separators();
std::vector<Setting> keysAndSite();
std::vector<Setting> versionAndFolders(bool linux);
std::vector<Setting> messageBoxes(bool silentProcess);
std::vector<Setting> familyState();
std::vector<Setting> stationSettings();  // V_KORVO_INI_..., all empty

// Declares every setting of a group (re-declaring resets it).
void declare(const std::vector<Setting>& group);

// The first group on its own: the shut-down and the error handler read it,
// so it is declared before anything else can fail.
void declareErrorAndConnectionState();

// V_ASCII: 73 rows {key code, text, class}.
rt::Value asciiTable();

// The names of the role flags (all "N" until the role decision).
const std::vector<std::string_view>& roleFlagNames();

// The executables' build stamp.
inline constexpr std::string_view kBuildDate = "20221110";
inline constexpr std::string_view kBuildTime = "06:08:41";

}  // namespace rvz::globals
