/*
 * Drives the program's real main window for benchmarks. The constructor registers an FMStart whose
 * sign-on only fills the global session fields, shows it, and counts paints of the document list's
 * viewport in eventFilter. useServer points the globals at a server and signs on there once.
 * refresh and save fill the fields, click the window's buttons, and treat any new message box in
 * the session fixture as failure; refresh also waits for a paint. The destructor disconnects,
 * resets the registry and clears the error handler, so a later BenchWindow starts clean.
 */
#include "benchwindow.h"

#include "fmstart.h"
#include "global.h"
#include "registrywindowaccess.h"
#include "toplevelerror.h"
#include "verbindung.h"
#include "windowregistry.h"

#include "datebox.h"
#include "handlererrors.h"
#include "listgrid.h"

#include <dberror.h>
#include <demosignon.h>
#include <netconnection.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <cstdio>

namespace
{
RegistryWindowAccess& access()
{
    // Created on first use and kept for the process, so every BenchWindow installs the same
    // instance.
    static RegistryWindowAccess instance;
    return instance;
}
} // namespace

BenchWindow::BenchWindow()
{
    WindowAccess::setInstance(&access());
    // As in the program: an error that leaves a handler becomes a box, which
    // the benchmark reports (the window loads its trucks before any server is set).
    installTopLevelErrorHandler();
    registerNetConnector();
    WindowRegistry::instance().add(QStringLiteral("FMStart"), [] {
        // Stands in for the sign-on: it sets company 1, branch 0 and a user, then returns true so
        // the window's load goes on as if signed on.
        return new FMStart([] {
            global.gFirma = QStringLiteral("1");
            global.gFiliale = QStringLiteral("0");
            global.gPersonal = QStringLiteral("ABC");
            global.gBenutzerInfo = QStringLiteral("ABC|Anna");
            return true;
        });
    });
    m_window = WindowRegistry::instance().window<FMStart>(QStringLiteral("FMStart"));
    // The list's viewport is watched rather than the window, because refresh must wait until the
    // list itself has been redrawn.
    documents()->view()->viewport()->installEventFilter(this);
    m_window->show();
    // Lets the show and the first events be handled before any step is timed.
    QCoreApplication::processEvents();
}

BenchWindow::~BenchWindow()
{
    VerbindungTrennen();
    WindowRegistry::instance().reset();
    HandlerErrors::setHandler({});
}

void BenchWindow::useServer(const QString& connectionString)
{
    // The old connection and factory are dropped first, so the next refresh connects anew, using
    // only the new string.
    VerbindungTrennen();
    global.gFactory.reset();
    global.gVerbindungsString = connectionString;
    // The server serves a connection only after a password check; the
    // connector repeats the last one on every later connection to that server.
    NetConnection connection;
    QString error;
    try {
        if (!connection.Connect(connectionString) || !demoAnmelden(connection))
            error = connection.lastError();
    } catch (const DbError& e) {
        error = e.description();
    }
    // A failure is only written to stderr; useServer itself does not report it.
    if (!error.isNull())
        std::fprintf(stderr, "sign-on at %s failed: %s\n", qPrintable(connectionString),
                     qPrintable(error));
}

ListGrid* BenchWindow::documents() const
{
    return m_window->findChild<ListGrid*>(QStringLiteral("ctList1"));
}

ListGrid* BenchWindow::trucks() const
{
    return m_window->findChild<ListGrid*>(QStringLiteral("ctList2"));
}

QString BenchWindow::messages(qsizetype from) const
{
    QStringList texts;
    // Boxes are kept in the order shown. Passing the count taken before an action gives only that
    // action's texts: with 2 boxes before and 3 after, from = 2 yields the third box's text.
    for (qsizetype i = from; i < m_session.boxes.shown.size(); ++i)
        texts.append(m_session.boxes.shown.at(i).text);
    return texts.join(QLatin1Char('\n'));
}

bool BenchWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++m_paints;
    return QObject::eventFilter(watched, event);
}

bool BenchWindow::waitForPaint(int paintsBefore)
{
    const QDeadlineTimer deadline(5000);
    // Runs events in slices of at most 10 ms until the count moves or 5 s pass. A paint that came
    // before the call is already in paintsBefore and does not count.
    while (m_paints == paintsBefore && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_paints != paintsBefore;
}

int BenchWindow::refresh(bool onlyUnassigned, const QString& types, const QString& from)
{
    m_window->findChild<DateBox*>(QStringLiteral("datumab"))->setText(from);
    m_window->findChild<QLineEdit*>(QStringLiteral("belegart"))->setText(types);
    m_window->findChild<QCheckBox*>(QStringLiteral("chzug"))->setChecked(onlyUnassigned);
    // Both counts are taken before the click, so only the boxes and paints that this refresh
    // causes are seen.
    const qsizetype boxes = m_session.boxes.shown.size();
    const int paints = m_paints;
    // The click by itself does not list anything; the search runs when the session clock is
    // advanced next.
    m_window->findChild<QPushButton*>(QStringLiteral("busuch"))->click();
    m_session.clock.advance(1); // Timer1's tick: the whole refresh runs in it
    // Any new box counts as failure, whatever it says.
    if (m_session.boxes.shown.size() != boxes) {
        std::fprintf(stderr, "refresh: %s\n", qPrintable(messages(boxes)));
        return -1;
    }
    if (!waitForPaint(paints)) {
        std::fprintf(stderr, "refresh: the list was not painted\n");
        return -1;
    }
    return documents()->rowCount();
}

bool BenchWindow::save()
{
    const qsizetype boxes = m_session.boxes.shown.size();
    // The box count is compared right after the click, with no clock advance and no wait for a
    // paint.
    m_window->findChild<QPushButton*>(QStringLiteral("BUSpeich"))->click();
    if (m_session.boxes.shown.size() != boxes) {
        std::fprintf(stderr, "save: %s\n", qPrintable(messages(boxes)));
        return false;
    }
    return true;
}
