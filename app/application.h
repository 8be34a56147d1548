#pragma once

#include <QApplication>

// The program's application object. An error that still leaves an event
// handler reaches notify(), which hands it to the top-level handler instead
// of letting it end the program.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Installs the production seams (message boxes, window access, the top-level
// error handler), the network connector and the windows of the program. Call
// once, after the application object exists.
void setupApplication(QApplication& app);

// The windows' look: the dialog font the twips layout was made for, and
// labels and check boxes widened where a text still needs more room.
void setupWindowLook();

// Runs the program: loads the main window, whose load signs the user on, and
// runs the event loop. Returns the exit code.
int runApplication(QApplication& app);
