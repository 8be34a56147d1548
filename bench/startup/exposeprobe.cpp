/*
 * Filters every event of the application. On the first Expose of a window that is exposed and
 * belongs to the named widget, or of any window when no name is given, it prints the monotonic
 * time and ends the process without cleanup.
 */
#include "exposeprobe.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

ExposeProbe::ExposeProbe(QString widgetName) : m_widgetName(std::move(widgetName))
{
    // Installed on the application, so the filter also sees the events sent to QWindow objects.
    qApp->installEventFilter(this);
}

qint64 ExposeProbe::now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool ExposeProbe::wanted(QWindow* window) const
{
    if (m_widgetName.isEmpty())
        return true;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.cbegin(), widgets.cend(), [&](const QWidget* w) {
        return w->windowHandle() == window && w->objectName() == m_widgetName;
    });
}

bool ExposeProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose) {
        auto* window = qobject_cast<QWindow*>(watched);
        // Hiding a window also sends QEvent::Expose, so isExposed picks out the real expose.
        if (window && window->isExposed() && wanted(window)) {
            // The flush is needed because _exit does not flush stdio buffers.
            std::printf("exposed %lld\n", static_cast<long long>(now()));
            std::fflush(stdout);
            // Nothing after the first frame matters here.
            _exit(0);
        }
    }
    return QObject::eventFilter(watched, event);
}
