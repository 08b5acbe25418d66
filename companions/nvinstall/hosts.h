// The key service and its watchdog, in their NT and their Windows 9x form. Only one pair can serve at a time.
//
// Installing returns when the watchdog has found the files intact and the provider answering. Removing does
// nothing where there is nothing to remove. All give up if they fail.
#pragma once

void install_nt_hosts();
void remove_nt_hosts();

void install_win9x_hosts();
void remove_win9x_hosts();
