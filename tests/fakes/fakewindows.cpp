/*
 * Implements the window fakes: counting shows, hides and lock switches, and running the test's
 * hooks at the moments a real window would be open or loaded.
 */
#include "fakewindows.h"

#include "ende.h"

FakeServerWindow::FakeServerWindow()
{
    fields = {{QStringLiteral("BFIRMA"), QStringLiteral("1")},
              {QStringLiteral("BFIL"), QStringLiteral("0")},
              {QStringLiteral("BSERVERIP"), QStringLiteral("127.0.0.1")},
              {QStringLiteral("BPORT"), QStringLiteral("1973")},
              {QStringLiteral("BNAMESPACE"), QStringLiteral("QUARNO")},
              {QStringLiteral("BWJ"), QStringLiteral("0")}};
}

void FakeServerWindow::setLockEnabled(bool on)
{
    lock = on;
    lockSwitches.append(on);
}

void FakeServerWindow::showModal()
{
    ++modalShows;
    if (onShowModal)
        onShowModal();
}

void FakeSignOnWindow::showModal()
{
    ++modalShows;
    shown = true;
    if (onShowModal)
        onShowModal();
    // shown is true only while onShowModal runs, as a modal window is visible only during its own
    // loop.
    shown = false;
}

void FakeSignOnWindow::cancel()
{
    ++cancels;
    // The count goes up before Ende runs, so it holds even if Ende leaves by throwing.
    Ende();
}

ServerWindowPort* FakeWindowAccess::serverWindow()
{
    // onServerCreated runs only on the first request, like a window's load, and later calls just
    // hand back the same window.
    if (!serverCreated) {
        serverCreated = true;
        if (onServerCreated)
            onServerCreated();
    }
    return &server;
}

SignOnWindowPort* FakeWindowAccess::signOnWindow()
{
    signOnCreated = true;
    return &signOn;
}

void FakeWindowAccess::unloadWindow(int index)
{
    // The entry is removed before its handler runs, so the handler sees the reduced
    // loadedWindowCount.
    const Loaded w = loaded.takeAt(index);
    unloadOrder.append(w.name);
    if (w.onUnload)
        w.onUnload();
}
