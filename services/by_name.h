#pragma once
// Calls into other subsystems by routine name (console boxes, the alert,
// the ordered shut-down, the work areas, the file and station services),
// for code that runs before those subsystems are set up or sits below them:
// the start-up sequence, the connecting of named connections and the error
// handler.  Gathered in one place so that the callers read as the sequences
// they are.
#include <string>
#include <string_view>
#include <vector>

namespace rvz::by_name {

// Alert box with buttons; answers the button chosen (1-based, 0 = none).
int alerta(std::string_view text, const std::vector<std::string>& buttons = {"Ok"});
void gErro(std::string_view text);
void gMens(std::string_view text);
bool gConf(std::string_view text, std::string_view defaultAnswer = "S");

// Screen: clear, set the current colour, write text at a position.
void clearScreen();
void setColor(std::string_view color);
void sayAt(int row, int col, std::string_view text, std::string_view color);

// The ordered shut-down; does not return.  Every fatal path passes the
// default non-zero status; a normal end after a completed action passes 0.
[[noreturn]] void finalizar(int exitStatus = 1);

// Writes what every open work area holds pending (the run-time's own
// DBCOMMITALL; no name to look up).
void commitAll();

// Dated copies of a file of the program folder in the backup folders.
void backupToFolders(std::string_view fileName, int days, int lastN);

// Updates this station's row in the workstations table (when the service
// exists and a database is open).  `settingsText` never holds the password.
void updateStationRow(const std::vector<std::string>& values);

}  // namespace rvz::by_name
