#pragma once
// The backup menu of the main menu's option F.  Sending a backup to the
// maker's site is an exchange with the site: update/backup_send.h.
namespace rvz {

// A creates, B backs up, C restores everything, E restores some tables
// (D has no action); Esc leaves.  In the unattended backup mode
// (W_GERAR_BKP "S") the backup runs at once without a screen and the menu
// ends after it.  The answer is false only when that unattended backup
// failed (the exit status is then 1 already).
bool MENU_DE_BACKUP();

}  // namespace rvz
