/*
 * Returns the installed WindowAccess, or a default one whose requests do nothing.
 */
#include "windowaccess.h"

namespace
{
WindowAccess none;
WindowAccess* installed = nullptr;
} // namespace

WindowAccess& WindowAccess::instance()
{
    return installed ? *installed : none;
}

void WindowAccess::setInstance(WindowAccess* access)
{
    installed = access;
}
