#pragma once

// Asks before the program ends: false when rows of the main window hold
// unsaved assignments and the user keeps them. Every way out asks this first.
bool EndeErlaubt();

// Ends the program in order from any point: unloads every loaded window, the
// most recently loaded first, so that their unload handlers run (the main
// window's ends the process), then ends the process. Never returns.
[[noreturn]] void Ende();
