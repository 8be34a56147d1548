#pragma once

#include <QStringList>

class QApplication;

// Installs the production seams (message boxes, window access), the network
// connector and the windows of the program. Call once, after the QApplication.
void setupApplication(QApplication& app);

// Runs the program: loads the main window, whose load signs the user on, and
// runs the event loop. Returns the exit code.
int runApplication(QApplication& app);
