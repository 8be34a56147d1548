/*
 * Looks up the session's windows by name in the window registry and sets the application's mouse
 * pointer; a dynamic cast of a loaded window yields null when it lacks the asked port.
 */
#include "registrywindowaccess.h"

#include "windowregistry.h"

#include <QApplication>
#include <QCursor>

void setApplicationBusyPointer(bool busy)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (busy) {
        // An hourglass already set is replaced rather than pushed again, so the override stack
        // stays one deep.
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    // Pops every override Qt holds, including any set elsewhere, so the default pointer shows
    // afterwards.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

ServerWindowPort* RegistryWindowAccess::serverWindow()
{
    return WindowRegistry::instance().window<ServerWindowPort>(QStringLiteral("FMServer"));
}

SignOnWindowPort* RegistryWindowAccess::signOnWindow()
{
    return WindowRegistry::instance().window<SignOnWindowPort>(QStringLiteral("FMPass"));
}

ServerWindowPort* RegistryWindowAccess::loadedServerWindow()
{
    // Unlike serverWindow, asks only for what loaded() gives; null when it gives none or another
    // kind of window.
    return dynamic_cast<ServerWindowPort*>(
        WindowRegistry::instance().loaded(QStringLiteral("FMServer")));
}

SignOnWindowPort* RegistryWindowAccess::loadedSignOnWindow()
{
    return dynamic_cast<SignOnWindowPort*>(
        WindowRegistry::instance().loaded(QStringLiteral("FMPass")));
}

MainWindowPort* RegistryWindowAccess::mainWindow()
{
    return dynamic_cast<MainWindowPort*>(
        WindowRegistry::instance().loaded(QStringLiteral("FMStart")));
}

void RegistryWindowAccess::setBusyPointer(bool busy)
{
    setApplicationBusyPointer(busy);
}

int RegistryWindowAccess::loadedWindowCount()
{
    return WindowRegistry::instance().loadedCount();
}

void RegistryWindowAccess::unloadWindow(int index)
{
    WindowRegistry::instance().unload(index);
}
