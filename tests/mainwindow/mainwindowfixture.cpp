/*
 * Builds a test harness around the start window. The constructor gives the session's in-memory
 * server canned answers for the truck query, the unassigned-document query, the list query and the
 * two class methods. Each of those lambdas reads the fixture's public data members when it is
 * called, so a test may change them after construction but before the call. start() registers the
 * window and loads it through the registry. The helper methods find its children by object name
 * and drive them with clicks, key events and drag events. calls() reads back what the server
 * recorded, and the destructor undoes the global handler, registry and cursor state.
 */
#include "mainwindowfixture.h"

#include "global.h"
#include "toplevelerror.h"
#include "windowregistry.h"

#include "handlererrors.h"

#include "datebox.h"
#include "listgrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// Fills the global sign-on state directly and always reports success, so loading the window never
// asks for a user. The company value set here is the "1" that every server call in the tests
// receives as its first argument.
bool signOnAnna()
{
    global.gFirma = QStringLiteral("1");
    global.gFiliale = QStringLiteral("0");
    global.gPersonal = QStringLiteral("ABC");
    global.gBenutzerInfo = QStringLiteral("ABC|Anna Müller");
    global.gAngemeldet = true;
    return true;
}

// server is a reference into the session's server, so session must be constructed first; the
// header declares session before server.
MainWindowFixture::MainWindowFixture() : server(*session.server)
{
    // Signed on as signOnAnna says.
    server.signedOn = true;
    // The registry is a singleton shared by every test. Resetting it here and again in the
    // destructor keeps start() from handing back a window left over from an earlier test.
    WindowRegistry::instance().reset();
    // Window lookups made by the code under test go through this fixture's access object, which
    // lives exactly as long as the fixture.
    WindowAccess::setInstance(&access);
    installTopLevelErrorHandler();

    // These are the defaults every test sees unless it overwrites the members. The lambdas below
    // capture this and copy the members only when the server is asked, not now.
    truckRows = {{QStringLiteral("K1"), QStringLiteral("M}llabfuhr")},
                 {QStringLiteral("K2"), QStringLiteral("Sattelzug 40t")}};
    documentRows = {{QStringLiteral("LS"), qint64(4711), QStringLiteral("03.12.2026")},
                    {QStringLiteral("BV"), qint64(1234567890), QStringLiteral("04.12.2026")},
                    {QStringLiteral("SR"), qint64(12), QStringLiteral("05.12.2026")}};
    // Each record is one backquote-separated line. The second record has an empty truck piece and
    // the third stops after the number, so rows without a truck or date are covered by default.
    records = {QStringLiteral("LS`4711`03.12.2026`Müllabfuhr"),
               QStringLiteral("BV`1234567890`04.12.2026`"), QStringLiteral("SR`12")};

    server.queries.insert(QStringLiteral("Auftrag.Lkw.ParLkw"),
                          [this](const QVariantList&) { return truckRows; });
    server.queries.insert(QStringLiteral("Auftrag.Lkw.ListeLkw"),
                          [this](const QVariantList&) { return documentRows; });
    // Each record becomes a single-column row, which is the shape in which this list query
    // answers.
    server.queries.insert(QStringLiteral("QN.XW.Liste"), [this](const QVariantList&) {
        MemoryServer::Rows rows;
        for (const QString& record : records)
            rows.append({record});
        return rows;
    });
    // listelkwtmp returns the handle that the window then passes as the only argument of
    // QN.XW.Liste; with the default, that argument is 42.
    server.classMethods.insert(QStringLiteral("Auftrag.Lkw.listelkwtmp"),
                               [this](const QVariantList&) { return listHandle; });
    // A save goes to onSave when a test has set it, so a test can refuse single rows by throwing
    // DbError. Otherwise every save answers 1.
    server.classMethods.insert(
        QStringLiteral("Auftrag.Lkw.setlkwnr"),
        [this](const QVariantList& args) { return onSave ? onSave(args) : QVariant(qint64(1)); });
}

MainWindowFixture::~MainWindowFixture()
{
    // Clears the handler error hook before the registry drops its windows. The posted
    // DeferredDelete events are then flushed so the deleted widgets are really gone before the
    // next fixture is built.
    HandlerErrors::setHandler({});
    WindowRegistry::instance().reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Turns the busy pointer off in case a test ended while a refresh still held it.
    setApplicationBusyPointer(false);
}

FMStart* MainWindowFixture::start(FMStart::Anmeldung anmelden)
{
    // An empty std::function means the caller chose no sign-on, so the default one is used.
    if (!anmelden)
        anmelden = signOnAnna;
    // The factory captures the sign-on by value, so it does not depend on this call's parameter
    // when the registry runs it.
    WindowRegistry::instance().add(QStringLiteral("FMStart"),
                                   [anmelden] { return new FMStart(anmelden); });
    m_window = WindowRegistry::instance().window<FMStart>(QStringLiteral("FMStart"));
    return m_window;
}

ListGrid* MainWindowFixture::documents() const
{
    // ctList1 is the document grid and ctList2 the truck grid. findChildOrFail fails the test if a
    // name is missing.
    return child<ListGrid>(QStringLiteral("ctList1"));
}

ListGrid* MainWindowFixture::trucks() const
{
    return child<ListGrid>(QStringLiteral("ctList2"));
}

DateBox* MainWindowFixture::datumab() const
{
    return child<DateBox>(QStringLiteral("datumab"));
}

QPushButton* MainWindowFixture::button(const QString& name) const
{
    return child<QPushButton>(name);
}

void MainWindowFixture::setOnlyUnassigned(bool on) const
{
    child<QCheckBox>(QStringLiteral("chzug"))->setChecked(on);
}

void MainWindowFixture::search()
{
    // The button only starts a timer. Advancing the session clock by one tick is what runs the
    // refresh, so a test sees the new list as soon as search() returns.
    button(QStringLiteral("busuch"))->click();
    session.clock.advance(1);
}

// The document row is selected directly and the truck row with a real click at its cell centre. A
// double-click on the same point follows, and its handler does the assignment.
void MainWindowFixture::assign(int documentRow, int truckRow)
{
    documents()->setSelectedIndex(documentRow);
    QTableView* view = trucks()->view();
    const QRect cell = view->visualRect(view->model()->index(truckRow, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

void MainWindowFixture::drop(int documentRow, int truckRow)
{
    // The mime data is what the truck grid would put on a drag of that row. Both events only
    // borrow it, and the unique_ptr frees it after they are sent.
    const std::unique_ptr<QMimeData> data(trucks()->rowMimeData(truckRow));
    QTableView* view = documents()->view();
    // A negative document row aims 5 px in from the left and 2 px above the viewport's bottom
    // edge. That point lies below the last row whenever the rows do not fill the view.
    const QPoint at = documentRow < 0
                          ? QPoint(5, view->viewport()->height() - 2)
                          : view->visualRect(view->model()->index(documentRow, 0)).center();
    // The drop goes where the drag entered, as the application delivers it.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    // The drop follows at the same point without any move event in between.
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

QList<QVariantList> MainWindowFixture::saveCalls() const
{
    return calls(QStringLiteral("Auftrag.Lkw.setlkwnr"));
}

// Matches are collected from query calls first and then from class method calls, each in recorded
// order. For a name used both ways, the result therefore does not keep the overall call order.
QList<QVariantList> MainWindowFixture::calls(const QString& name) const
{
    QList<QVariantList> found;
    for (const auto& call : server.queryCalls) {
        if (call.first == name)
            found.append(call.second);
    }
    for (const auto& call : server.classMethodCalls) {
        if (call.first == name)
            found.append(call.second);
    }
    return found;
}

// rowTexts and rowTags walk rows 0 to rowCount()-1, so an empty grid gives an empty list.
QStringList rowTexts(const ListGrid* grid)
{
    QStringList texts;
    for (int i = 0; i < grid->rowCount(); ++i)
        texts.append(grid->rowText(i));
    return texts;
}

QStringList rowTags(const ListGrid* grid)
{
    QStringList tags;
    for (int i = 0; i < grid->rowCount(); ++i)
        tags.append(grid->rowTag(i));
    return tags;
}
