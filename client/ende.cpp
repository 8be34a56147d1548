/*
 * EndeErlaubt allows ending when there is no main window or when the main window permits
 * discarding. Ende traces the start, unloads each loaded window from the highest index down,
 * ignoring their errors, then traces again and ends the process.
 */
#include "ende.h"

#include "ignoreerrors.h"
#include "windowaccess.h"

#include "processend.h"
#include "tracelog.h"

bool EndeErlaubt()
{
    MainWindowPort* hauptfenster = windows().mainWindow();
    return !hauptfenster || hauptfenster->verwerfenErlaubt(true);
}

void Ende()
{
    VerlaufSchreiben(QStringLiteral("cacheapi.Ende"), QStringLiteral("Start ENDE"), QString(), 0);
    WindowAccess& w = windows();
    // Counting down keeps the positions of the windows not yet unloaded valid.
    for (int i = w.loadedWindowCount() - 1; i >= 0; --i) {
        // The count is checked again because an unload can leave fewer windows than the index
        // expects.
        if (i < w.loadedWindowCount())
            ignoreErrors([&] { w.unloadWindow(i); });
    }
    VerlaufSchreiben(QStringLiteral("cacheapi.Ende"), QStringLiteral("Ende ENDE"),
                     QStringLiteral("es folgt end"), 0);
    endProcess(0);
}
