#include "benchwindow.h"

#include "fmstart.h"
#include "global.h"
#include "registrywindowaccess.h"
#include "verbindung.h"
#include "windowregistry.h"

#include "datebox.h"
#include "listgrid.h"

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
    static RegistryWindowAccess instance;
    return instance;
}
} // namespace

BenchWindow::BenchWindow()
{
    WindowAccess::setInstance(&access());
    registerNetConnector();
    WindowRegistry::instance().add(QStringLiteral("FMStart"), [] {
        return new FMStart([] {
            global.gFirma = QStringLiteral("1");
            global.gFiliale = QStringLiteral("0");
            global.gPersonal = QStringLiteral("ABC");
            global.gBenutzerInfo = QStringLiteral("ABC|Anna");
            return true;
        });
    });
    m_window = WindowRegistry::instance().window<FMStart>(QStringLiteral("FMStart"));
    documents()->view()->viewport()->installEventFilter(this);
    m_window->show();
    QCoreApplication::processEvents();
}

BenchWindow::~BenchWindow()
{
    VerbindungTrennen();
    WindowRegistry::instance().reset();
}

void BenchWindow::useServer(const QString& connectionString)
{
    VerbindungTrennen();
    global.gFactory.reset();
    global.gVerbindungsString = connectionString;
}

ListGrid* BenchWindow::documents() const
{
    return m_window->findChild<ListGrid*>(QStringLiteral("ctList1"));
}

ListGrid* BenchWindow::trucks() const
{
    return m_window->findChild<ListGrid*>(QStringLiteral("ctList2"));
}

QString BenchWindow::messages() const
{
    QStringList texts;
    for (const auto& box : m_session.boxes.shown)
        texts.append(box.text);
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
    while (m_paints == paintsBefore && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_paints != paintsBefore;
}

int BenchWindow::refresh(bool onlyUnassigned, const QString& types, const QString& from)
{
    m_window->findChild<DateBox*>(QStringLiteral("datumab"))->setText(from);
    m_window->findChild<QLineEdit*>(QStringLiteral("belegart"))->setText(types);
    m_window->findChild<QCheckBox*>(QStringLiteral("chzug"))->setChecked(onlyUnassigned);
    const qsizetype boxes = m_session.boxes.shown.size();
    const int paints = m_paints;
    m_window->findChild<QPushButton*>(QStringLiteral("busuch"))->click();
    m_session.clock.advance(1); // Timer1's tick: the whole refresh runs in it
    if (m_session.boxes.shown.size() != boxes) {
        std::fprintf(stderr, "refresh: %s\n", qPrintable(messages()));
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
    m_window->findChild<QPushButton*>(QStringLiteral("BUSpeich"))->click();
    if (m_session.boxes.shown.size() != boxes) {
        std::fprintf(stderr, "save: %s\n", qPrintable(messages()));
        return false;
    }
    return true;
}
