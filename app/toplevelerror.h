#pragma once

#include <QString>
#include <exception>

// The text of an error as the user reads it: "Fehler 5809: ..." for a server
// error, the message of any other.
QString fehlerText(std::exception_ptr error);

// Installs the top-level handler: an error that leaves an event handler is
// shown in a German box naming what failed, written to the trace, the mouse
// pointer comes back, and the program goes on. Window tests install it too.
void installTopLevelErrorHandler();
