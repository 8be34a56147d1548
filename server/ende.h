#pragma once

// Ends the program in order from any point: unloads every loaded window, the
// most recently loaded first, so that their unload handlers run (the main
// window's ends the process), then ends the process. Never returns.
[[noreturn]] void Ende();
