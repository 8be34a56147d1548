#pragma once

#include "windowaccess.h"

// The session's view of the windows, over the window registry: "FMServer"
// (ServerWindowPort), "FMPass" (SignOnWindowPort) and "FMStart", the main window.
class RegistryWindowAccess : public WindowAccess
{
public:
    ServerWindowPort* serverWindow() override;
    SignOnWindowPort* signOnWindow() override;
    ServerWindowPort* loadedServerWindow() override;
    SignOnWindowPort* loadedSignOnWindow() override;
    MainWindowPort* mainWindow() override;
    void setBusyPointer(bool busy) override;
    int loadedWindowCount() override;
    void unloadWindow(int index) override;
};

// Sets the application's mouse pointer: hourglass or the default. One setting,
// not a stack: the default takes back every hourglass.
void setApplicationBusyPointer(bool busy);
