#pragma once

#include <QObject>

class QWindow;

// Watches the application for the first expose of a top-level window (of the
// named widget, or any when the name is empty), then writes the monotonic
// clock in nanoseconds to standard output as "exposed <ns>" and ends the
// process at once: what the benchmark driver waits for.
class ExposeProbe : public QObject
{
    Q_OBJECT

public:
    explicit ExposeProbe(QString widgetName = {});

    // Nanoseconds of CLOCK_MONOTONIC, the clock the driver reads too.
    static qint64 now();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool wanted(QWindow* window) const;

    QString m_widgetName;
};
