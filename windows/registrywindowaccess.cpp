#include "registrywindowaccess.h"

#include "windowregistry.h"

#include <QApplication>
#include <QCursor>

void setApplicationBusyPointer(bool busy)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (busy) {
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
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

bool RegistryWindowAccess::mainWindowVisible()
{
    QWidget* main = WindowRegistry::instance().loaded(QStringLiteral("FMStart"));
    return main && main->isVisible();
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
