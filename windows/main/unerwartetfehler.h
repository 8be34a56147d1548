#pragma once

#include <QString>
#include <functional>

// The title of the main window's own message boxes.
inline const QString kHauptfensterTitel = QStringLiteral("QUARNO LKW-Zuordnung");

// Runs one handler of the main window. An error it does not trap itself (a
// failing server call, a lost connection, a date that cannot be read) is shown
// in a message box naming what failed, and the program goes on: ending it would
// throw away assignments not yet saved. The program's end passes through.
// Returns false when an error was shown.
bool mitFehlermeldung(const QString& vorgang, const std::function<void()>& handler);
