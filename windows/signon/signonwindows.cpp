/*
 * Adds factories for the sign-on and server list windows to the shared registry; nothing is
 * created yet.
 */
#include "signonwindows.h"

#include "fmpass.h"
#include "fmserver.h"
#include "windowregistry.h"

void registerSignOnWindows()
{
    WindowRegistry& registry = WindowRegistry::instance();
    registry.add(QStringLiteral("FMPass"), [] { return new FMPass; });
    registry.add(QStringLiteral("FMServer"), [] { return new FMServer; });
}
