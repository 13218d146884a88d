#pragma once
// Process-wide settings of the run-time that change how values compare,
// dates print and tables behave.  Set once by the start-up sequence;
// tests save and restore them with SettingsGuard.
#include <string>

namespace rt {

struct Settings {
    bool deleted = false;                 // SET DELETED: hide deleted records
    bool exact = false;                   // SET EXACT: "=" on text compares whole strings
    bool softSeek = false;                // SET SOFTSEEK: a failed seek stops on the next key
    bool century = false;                 // SET CENTURY: four-digit years in DTOC/CTOD
    int epoch = 1900;                     // SET EPOCH: first year of two-digit-year window
    std::string dateFormat = "mm/dd/yy";  // SET DATE FORMAT (yy/yyyy, mm, dd)
    int decimals = 2;                     // SET DECIMALS: decimals of computed numbers
    bool fixed = false;                   // SET FIXED
    bool confirm = false;                 // SET CONFIRM: a full get waits for Enter
    bool autoOpen = true;                 // SET AUTOPEN: open production indexes with tables
    bool optimize = true;                 // SET OPTIMIZE
    bool exclusive = false;               // SET EXCLUSIVE: default open mode
    bool scoreboard = true;               // SET SCOREBOARD
    bool wrap = false;                    // SET WRAP: menus wrap around
    bool bell = false;                    // SET BELL
    bool cursor = true;                   // SET CURSOR
    bool escape = true;                   // SET ESCAPE: Escape leaves reads
    bool noAlert = false;                 // started with the run-time switch //NOALERT
};

Settings& settings();

// Restores the settings it found when it ends.
class SettingsGuard {
public:
    SettingsGuard() : saved_(settings()) {}
    ~SettingsGuard() { settings() = saved_; }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    Settings saved_;
};

}  // namespace rt
