#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Plays the user of a modal window or box: while the test waits in a modal
// loop, `step` runs every few milliseconds until it returns true. Should it
// never do so, at the deadline every modal window is hidden, so that the loop
// ends, and expired() is true for the test to fail on: no test hangs until
// CTest's time-out. The deadline is a safety net, not a wait.
class ModalDriver
{
public:
    explicit ModalDriver(std::function<bool()> step, int deadlineMs = 10000)
        : m_step(std::move(step)), m_deadlineMs(deadlineMs)
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(5);
    }

    bool expired() const { return m_expired; }
    bool done() const { return m_done; }

private:
    void tick()
    {
        if (m_done || m_expired)
            return;
        if (m_step()) {
            m_done = true;
            m_timer.stop();
            return;
        }
        if (m_clock.elapsed() < m_deadlineMs)
            return;
        m_expired = true;
        m_timer.stop();
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->hide();
    }

    std::function<bool()> m_step;
    int m_deadlineMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_done = false;
    bool m_expired = false;
};
