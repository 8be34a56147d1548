#pragma once

// Makes the sign-on window "FMPass" and the server list window "FMServer"
// known to the window registry; each is created on its first use.
void registerSignOnWindows();
