#pragma once

#include "sessionfixture.h"

#include <QObject>
#include <QString>

class FMStart;
class ListGrid;

// The real main window, shown on the current platform (offscreen in the
// benchmarks), signed on without the sign-on routine and talking to a real
// dorvanel-server through the network connector.
class BenchWindow : public QObject
{
    Q_OBJECT

public:
    BenchWindow();
    ~BenchWindow() override;

    // Drops any connection; the next refresh connects to this server.
    void useServer(const QString& connectionString);

    // Sets the search fields, presses "Suchen", lets Timer1 tick and waits
    // until the list has been painted. Returns the rows listed, -1 when the
    // window reported an error (written to stderr).
    int refresh(bool onlyUnassigned, const QString& types, const QString& from = QString());

    // Presses "Speichern"; false when the window reported an error.
    bool save();

    FMStart* window() const { return m_window; }
    ListGrid* documents() const;
    ListGrid* trucks() const;
    SessionFixture& session() { return m_session; }
    // The message boxes shown so far (from the given one on), as one text;
    // empty when none.
    QString messages(qsizetype from = 0) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool waitForPaint(int paintsBefore);

    SessionFixture m_session;
    FMStart* m_window = nullptr;
    int m_paints = 0;
};
