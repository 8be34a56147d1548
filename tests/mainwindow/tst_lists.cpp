// The document list: refresh, assignment, saving, printing, and what happens
// to unsaved assignments when something fails or the user leaves.
#include "findchild.h"
#include "mainwindowfixture.h"

#include "global.h"
#include "windowregistry.h"

#include "datebox.h"
#include "listgrid.h"
#include "testhost.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using Calls = QList<QVariantList>;
using Answers = QList<Msg::Answer>;

namespace
{
// What the default server data give with "nur nicht zugeordnete".
const QStringList unassignedRows{"LS  00004711\n03.12.2026", "BV  1234567890\n04.12.2026",
                                 "SR  00000012\n05.12.2026"};

// The exact question asked before a refresh or a close throws away unsaved rows. The tests compare
// it whole, so its wording must match here.
const QString discardText = QStringLiteral("Es gibt nicht gespeicherte Zuordnungen. Verwerfen?");
// Before the program ends, the question says so.
const QString discardAndEndText =
    QStringLiteral("Es gibt nicht gespeicherte Zuordnungen. Verwerfen und das Programm beenden?");
} // namespace

class TestMainWindowLists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void search_data();
    void search();
    void fromDate_data();
    void fromDate();
    void twoClicksBeforeTheTickGiveOneRefresh();
    void busyWhileRefreshing();
    void assign_data();
    void assign();
    void dropIsLikeDoubleClick_data();
    void dropIsLikeDoubleClick();
    void assignWithoutSelectionChangesNothing_data();
    void assignWithoutSelectionChangesNothing();
    void save();
    void saveUntouchedListOnlyConnects();
    void saveRefusingARowKeepsOnlyThatRowMarked_data();
    void saveRefusingARowKeepsOnlyThatRowMarked();
    void unsavedRowsAreMarkedAndCounted();
    void findByTyping_data();
    void findByTyping();
    void findField();
    void saveRefusedBecauseChangedMeanwhile_data();
    void saveRefusedBecauseChangedMeanwhile();
    void everyRefusalInOneBox_data();
    void everyRefusalInOneBox();
    void refreshErrorKeepsListAndWindowUsable_data();
    void refreshErrorKeepsListAndWindowUsable();
    void refreshAsksBeforeDiscarding_data();
    void refreshAsksBeforeDiscarding();
    void closeAsksBeforeDiscarding_data();
    void closeAsksBeforeDiscarding();
    void exportWritesTheListAsShown();
    void historyOfADocument();
    void historyMenuFromTheKeyboard_data();
    void historyMenuFromTheKeyboard();
    void impossibleDateIsSaidNotRead_data();
    void impossibleDateIsSaidNotRead();
    void trucksReadAgainOnlyAfterAFailedRead_data();
    void trucksReadAgainOnlyAfterAFailedRead();
    void print();
    void printCancelledPrintsNothing();
};

// Keys get the type, two blanks and a number padded to eight digits. Longer numbers stay whole,
// and numbers given as text are treated like numbers. In the all mode every row has a third, truck
// line, even an empty one.
void TestMainWindowLists::search_data()
{
    QTest::addColumn<bool>("onlyUnassigned");
    QTest::addColumn<QList<QVariantList>>("documents");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("rows");

    const QList<QVariantList> none;
    // The documents column replaces documentRows for the unassigned mode; the records column feeds
    // the all mode.
    QTest::newRow("unassigned: padding, more than 8 digits, number as text")
        << true
        << QList<QVariantList>{{"LS", qint64(4711), "03.12.2026"},
                               {"BV", qint64(1234567890), "04.12.2026"},
                               {"SR", "12", "05.12.2026"},
                               {"LS", qint64(0), "06.12.2026"}}
        << QStringList{}
        << QStringList{"LS  00004711\n03.12.2026", "BV  1234567890\n04.12.2026",
                       "SR  00000012\n05.12.2026", "LS  00000000\n06.12.2026"};
    // "SR`12" has no date and no truck, so it gives two empty lines. The fifth piece of the last
    // record is dropped.
    QTest::newRow("all: trucks shown, records with fewer pieces")
        << false << none
        << QStringList{"LS`4711`03.12.2026`Müllabfuhr", "BV`1234567890`04.12.2026`", "SR`12",
                       "BV`7`08.12.2026`K{hler`extra"}
        << QStringList{"LS  00004711\n03.12.2026\nMüllabfuhr", "BV  1234567890\n04.12.2026\n",
                       "SR  00000012\n\n", "BV  00000007\n08.12.2026\nK{hler"};
    QTest::newRow("unassigned: nothing found") << true << none << QStringList{} << QStringList{};
    QTest::newRow("all: nothing found") << false << none << QStringList{} << QStringList{};
}

void TestMainWindowLists::search()
{
    QFETCH(bool, onlyUnassigned);
    // The server reads documentRows and records only when the search runs, so setting them after
    // the fixture is built is enough.
    MainWindowFixture f;
    QFETCH(QList<QVariantList>, documents);
    QFETCH(QStringList, records);
    f.documentRows = documents;
    f.records = records;
    FMStart* w = f.start();
    f.setOnlyUnassigned(onlyUnassigned);
    f.search();

    QFETCH(QStringList, rows);
    QCOMPARE(rowTexts(f.documents()), rows);
    // A freshly read list carries no tags, so every row's tag is empty.
    QCOMPARE(rowTags(f.documents()), QStringList(rows.size(), QString()));
    // After a non-empty search the first row is selected; an empty list gives -1, meaning no
    // selection.
    QCOMPARE(f.documents()->selectedIndex(), rows.isEmpty() ? -1 : 0);
    QWidget* focus = w->focusWidget();
    // Focus must end on the document grid or on one of its children, such as its table view.
    QVERIFY(focus == f.documents() || f.documents()->isAncestorOf(focus));

    // Both modes send the company, the default from-date and the default type list. The unassigned
    // mode uses the ListeLkw query. The all mode calls listelkwtmp and then reads the list by the
    // returned handle.
    const QVariantList arguments{"1", QDate(2026, 12, 1), "BV,SR,LS"};
    if (onlyUnassigned) {
        QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw"), Calls{arguments});
        QVERIFY(f.calls("Auftrag.Lkw.listelkwtmp").isEmpty());
    } else {
        QCOMPARE(f.calls("Auftrag.Lkw.listelkwtmp"), Calls{arguments});
        QCOMPARE(f.calls("QN.XW.Liste"), Calls{{qint64(42)}});
        QVERIFY(f.calls("Auftrag.Lkw.ListeLkw").isEmpty());
    }
    // An empty result is no error, so no box at all is shown.
    QVERIFY(f.session.boxes.shown.isEmpty());
}

void TestMainWindowLists::fromDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QVariant>("sent");

    // An empty date box sends an empty string rather than a date. The type text goes to the server
    // exactly as typed, blanks and case included.
    QTest::newRow("empty box sends the empty text") << ""
                                                    << "LS" << QVariant(QString());
    QTest::newRow("typed date") << "15.11.2026"
                                << " bv, LS " << QVariant(QDate(2026, 11, 15));
    QTest::newRow("one-digit day and month") << "1.2.2026"
                                             << "BV,SR,LS" << QVariant(QDate(2026, 2, 1));
}

void TestMainWindowLists::fromDate()
{
    QFETCH(QString, text);
    QFETCH(QString, types);
    MainWindowFixture f;
    f.start();
    f.datumab()->setText(text);
    f.child<QLineEdit>("belegart")->setText(types);
    f.search();
    QFETCH(QVariant, sent);
    QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw"), (Calls{{"1", sent, types}}));
}

// Both clicks only restart the pending refresh, so advancing the clock once runs exactly one read.
void TestMainWindowLists::twoClicksBeforeTheTickGiveOneRefresh()
{
    MainWindowFixture f;
    f.start();
    f.button("busuch")->click();
    f.button("busuch")->click();
    // Nothing is read before the clock moves, because the refresh waits for the timer's tick.
    QVERIFY(f.calls("Auftrag.Lkw.ListeLkw").isEmpty());
    f.session.clock.advance(50);
    QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), 1);
    QCOMPARE(rowTexts(f.documents()), unassignedRows);
}

void TestMainWindowLists::busyWhileRefreshing()
{
    MainWindowFixture f;
    f.start();
    bool busy = false;
    bool gridBusy = false;
    bool buttonEnabled = true;
    // The replacement query samples the busy state from inside the server call, the one moment the
    // refresh is surely running.
    f.server.queries.insert("Auftrag.Lkw.ListeLkw", [&](const QVariantList&) {
        busy = QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        gridBusy = f.documents()->mousePointer() == Qt::WaitCursor;
        buttonEnabled = f.button("busuch")->isEnabled();
        return f.documentRows;
    });
    f.search();

    QVERIFY(busy);
    QVERIFY(gridBusy);
    QVERIFY(!buttonEnabled);
    // Afterwards no override cursor is left, the grid shows the arrow again and the button is
    // enabled.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(f.documents()->mousePointer(), Qt::ArrowCursor);
    QVERIFY(f.button("busuch")->isEnabled());
}

void TestMainWindowLists::assign_data()
{
    // Trucks: 0 empty ("L"), 1 Müllabfuhr (K1), 2 Sattelzug 40t (K2).
    QTest::addColumn<bool>("onlyUnassigned");
    QTest::addColumn<QList<QPoint>>("steps"); // document row, truck row
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<int>("selected");

    // After an assignment the selection moves to the next document row, so a user can work down
    // the list with the truck grid alone.
    QTest::newRow("assign, selection moves on")
        << true << QList<QPoint>{{0, 1}}
        << QStringList{"LS  00004711\n03.12.2026\nMüllabfuhr", unassignedRows[1], unassignedRows[2]}
        << QStringList{"K1", "", ""} << 1;
    // There is no row after the last one, so the selection stays at 2.
    QTest::newRow("a column worked through, last row keeps the selection")
        << true << QList<QPoint>{{0, 1}, {1, 2}, {2, 1}}
        << QStringList{"LS  00004711\n03.12.2026\nMüllabfuhr",
                       "BV  1234567890\n04.12.2026\nSattelzug 40t",
                       "SR  00000012\n05.12.2026\nMüllabfuhr"}
        << QStringList{"K1", "K2", "K1"} << 2;
    // Truck row 0 tags the row "L" and empties its truck column, removing the truck the server
    // showed. The selection still moves on to row 1.
    QTest::newRow("remove a truck shown by the server")
        << false << QList<QPoint>{{0, 0}}
        << QStringList{"LS  00004711\n03.12.2026\n", "BV  1234567890\n04.12.2026\n",
                       "SR  00000012\n\n"}
        << QStringList{"L", "", ""} << 1;
    // Each step selects row 1 again, so later assignments overwrite tag and text. Each step also
    // moves the selection on, which leaves it at 2.
    QTest::newRow("reassign: the truck chosen last counts")
        << true << QList<QPoint>{{1, 1}, {1, 0}, {1, 2}}
        << QStringList{unassignedRows[0], "BV  1234567890\n04.12.2026\nSattelzug 40t",
                       unassignedRows[2]}
        << QStringList{"", "K2", ""} << 2;
}

void TestMainWindowLists::assign()
{
    QFETCH(bool, onlyUnassigned);
    QFETCH(QList<QPoint>, steps);
    MainWindowFixture f;
    f.start();
    f.setOnlyUnassigned(onlyUnassigned);
    f.search();
    for (const QPoint& step : steps)
        f.assign(step.x(), step.y());

    QTEST(rowTexts(f.documents()), "rows");
    QTEST(rowTags(f.documents()), "tags");
    QTEST(f.documents()->selectedIndex(), "selected");
    // Assigning never sends anything to the server; only "Speichern" does.
    QVERIFY(f.saveCalls().isEmpty());
}

void TestMainWindowLists::dropIsLikeDoubleClick_data()
{
    QTest::addColumn<bool>("onlyUnassigned");
    QTest::addColumn<QList<QPoint>>("steps"); // document row, truck row
    QTest::newRow("truck onto a document") << true << QList<QPoint>{{0, 2}};
    QTest::newRow("empty row removes the truck") << false << QList<QPoint>{{0, 0}};
    QTest::newRow("onto the last row") << true << QList<QPoint>{{2, 1}};
    QTest::newRow("twice onto one row") << false << QList<QPoint>{{1, 1}, {1, 2}};
    QTest::newRow("below the rows") << true << QList<QPoint>{{-1, 1}};
}

// Dropping a truck on a document changes rows, marks and selection exactly as
// selecting both and double-clicking the truck does.
void TestMainWindowLists::dropIsLikeDoubleClick()
{
    QFETCH(bool, onlyUnassigned);
    QFETCH(QList<QPoint>, steps);
    // Runs the same steps in two fresh fixtures, once by double-click and once by drop. It returns
    // texts, tags, marks, selection and box count for comparison.
    const auto run = [&](bool dropping) {
        MainWindowFixture f;
        f.start();
        f.setOnlyUnassigned(onlyUnassigned);
        f.search();
        // Row 0 is selected in both runs, so a drop below the rows starts from the same selection
        // as the double-click run.
        f.documents()->setSelectedIndex(0);
        // The double-click run skips a negative document row, because there is no row to select.
        // The drop below the rows must then match a list left unchanged.
        for (const QPoint& step : steps) {
            if (dropping)
                f.drop(step.x(), step.y());
            else if (step.x() >= 0)
                f.assign(step.x(), step.y());
        }
        QList<bool> marked;
        for (int row = 0; row < f.documents()->rowCount(); ++row)
            marked.append(f.documents()->isRowMarked(row));
        return std::make_tuple(rowTexts(f.documents()), rowTags(f.documents()), marked,
                               f.documents()->selectedIndex(), f.session.boxes.shown.size());
    };
    const auto byDoubleClick = run(false);
    const auto byDrop = run(true);
    QCOMPARE(std::get<0>(byDrop), std::get<0>(byDoubleClick));
    QCOMPARE(std::get<1>(byDrop), std::get<1>(byDoubleClick));
    QCOMPARE(std::get<2>(byDrop), std::get<2>(byDoubleClick));
    QCOMPARE(std::get<3>(byDrop), std::get<3>(byDoubleClick));
    // Dropping must never show a box.
    QCOMPARE(std::get<4>(byDrop), 0);
    // Only the drop below the rows leaves every tag empty; every other case must have tagged some
    // row.
    QCOMPARE(std::get<1>(byDrop).join(QString()).isEmpty(), steps.first().x() < 0);
}

void TestMainWindowLists::assignWithoutSelectionChangesNothing_data()
{
    QTest::addColumn<int>("documentRow");
    QTest::addColumn<int>("truckRow");
    // Each case clears one of the two selections by setting -1.
    QTest::newRow("no document selected") << -1 << 1;
    QTest::newRow("no truck selected") << 0 << -1;
}

void TestMainWindowLists::assignWithoutSelectionChangesNothing()
{
    QFETCH(int, documentRow);
    QFETCH(int, truckRow);
    MainWindowFixture f;
    f.start();
    f.search();
    f.documents()->setSelectedIndex(documentRow);
    f.trucks()->setSelectedIndex(truckRow);
    // The double-click's own press would select the truck; the handler alone is asked here.
    Q_EMIT f.trucks()->rowDoubleClicked(1);

    // With either selection missing, the handler leaves rows, tags and selection as they were and
    // shows no box.
    QCOMPARE(rowTexts(f.documents()), unassignedRows);
    QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
    QCOMPARE(f.documents()->selectedIndex(), documentRow);
    QVERIFY(f.session.boxes.shown.isEmpty());
}

void TestMainWindowLists::save()
{
    MainWindowFixture f;
    f.start();
    f.setOnlyUnassigned(false);
    f.search();
    // Row 0 is assigned twice. Only the last truck, K1, is sent, in one call.
    f.assign(0, 2);
    f.assign(0, 1); // reassigned before saving: sent once, with the last truck
    // Truck row 0 removes the server's truck from row 1, and that save sends an empty string.
    f.assign(1, 0);
    f.button("BUSpeich")->click();

    // Each call carries the company, the document key, the truck key and the row's date as a
    // QDate, in row order. Untouched row 2 is not sent.
    QCOMPARE(f.saveCalls(), (Calls{{"1", "LS  00004711", "K1", QDate(2026, 12, 3)},
                                   {"1", "BV  1234567890", QString(), QDate(2026, 12, 4)}}));
    QCOMPARE(f.saveCalls().at(1).at(2).toString(), QString()); // empty, not "L"
    QCOMPARE(f.saveCalls().at(0).at(3).typeId(), QMetaType::QDate);
    // After a successful save the tags are cleared, while the row text keeps the truck that was
    // chosen.
    QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
    QCOMPARE(f.documents()->rowText(0), QStringLiteral("LS  00004711\n03.12.2026\nMüllabfuhr"));
    QVERIFY(f.session.boxes.shown.isEmpty());

    // Saved rows are not sent again.
    f.button("BUSpeich")->click();
    QCOMPARE(f.saveCalls().size(), 2);
}

void TestMainWindowLists::saveUntouchedListOnlyConnects()
{
    MainWindowFixture f;
    f.start();
    f.search();
    f.server.connected = false; // dropped by the idle timer meanwhile
    const int attempts = f.server.connectAttempts;
    // With no tagged rows no setlkwnr is sent, but the click still makes exactly one connection
    // attempt.
    f.button("BUSpeich")->click();
    QVERIFY(f.saveCalls().isEmpty());
    QCOMPARE(f.server.connectAttempts, attempts + 1);
    QVERIFY(f.server.connected);
}

void TestMainWindowLists::saveRefusingARowKeepsOnlyThatRowMarked_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("error");

    // In both cases only row 2 fails: once refused by the server, once because its date cannot be
    // read before sending.
    QTest::newRow("server refuses the second row")
        << QStringList{"LS`1`01.12.2026`", "LS`2`02.12.2026`", "LS`3`03.12.2026`"}
        << "LS  00000002: Beleg \"LS  00000002\" ist gesperrt";
    QTest::newRow("second row's date cannot be read")
        << QStringList{"LS`1`01.12.2026`", "LS`2`31.02.2026`", "LS`3`03.12.2026`"}
        << "LS  00000002: Das Datum \"31.02.2026\" kann nicht gelesen werden";
}

void TestMainWindowLists::saveRefusingARowKeepsOnlyThatRowMarked()
{
    QFETCH(QStringList, records);
    MainWindowFixture f;
    f.records = records;
    bool locked = true;
    // The handler checks the test's flag at call time, so the same handler refuses the first save
    // and accepts the second.
    f.onSave = [&](const QVariantList& args) -> QVariant {
        if (locked && args.at(1) == "LS  00000002")
            throw DbError(5002, QStringLiteral("Beleg \"LS  00000002\" ist gesperrt"));
        return qint64(1);
    };
    f.start();
    f.setOnlyUnassigned(false);
    f.search();
    // Truck rows 0, 1 and 2 are "L", K1 and K2, so the three rows get K1, K2 and "L".
    f.assign(0, 1);
    f.assign(1, 2);
    f.assign(2, 0);
    f.button("BUSpeich")->click();

    // One box names the row and why; its default keeps the list.
    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.icon, Msg::Icon::Warning);
    QCOMPARE(box.buttons, Msg::Buttons::YesNo);
    QCOMPARE(box.defaultAnswer, Msg::Answer::No);
    // The heading is the first line, and the refused rows start at the third.
    QCOMPARE(box.text.section('\n', 0, 0),
             QStringLiteral("Diese Zuordnungen sind nicht gespeichert:"));
    QTEST(box.text.section('\n', 2, 2), "error");
    // The rows before and after are saved; the refused one is still marked
    // and shown as assigned.
    QCOMPARE(rowTags(f.documents()), (QStringList{"", "K2", ""}));
    QCOMPARE(f.documents()->cellText(1, 2), QStringLiteral("Sattelzug 40t"));
    // A refused save never ends the program.
    QCOMPARE(f.session.processEnd.ends, 0);

    // The second "Speichern" sends only what is still unsaved.
    locked = false;
    // Record and shown row get a readable date again, so in the date case the second save can read
    // row 2.
    f.records[1] = "LS`2`02.12.2026`";
    f.documents()->setRowText(1, "LS  00000002\n02.12.2026\nSattelzug 40t");
    const qsizetype before = f.saveCalls().size();
    f.button("BUSpeich")->click();
    // The earlier calls stay in the server's log, so only the calls made by the second click are
    // compared.
    const Calls again = f.saveCalls().mid(before);
    QCOMPARE(again, (Calls{{"1", "LS  00000002", "K2", QDate(2026, 12, 2)}}));
    QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
}

// Rows with an unsaved assignment are bold with "* " before the truck, and
// their number stands left of "Speichern", clear of the buttons; a row keeps
// its mark until it is saved, a new list has none.
void TestMainWindowLists::unsavedRowsAreMarkedAndCounted()
{
    MainWindowFixture f;
    f.start();
    f.setOnlyUnassigned(false);
    f.search();
    // Collects isRowMarked for each row, in row order.
    const auto marked = [&f] {
        QList<bool> rows;
        for (int row = 0; row < f.documents()->rowCount(); ++row)
            rows.append(f.documents()->isRowMarked(row));
        return rows;
    };
    const auto count = [&f] { return f.child<QLabel>("Ungespeichert")->text(); };
    QCOMPARE(marked(), (QList<bool>{false, false, false}));
    QCOMPARE(count(), QString());

    f.assign(0, 2);
    f.assign(2, 0);
    QCOMPARE(marked(), (QList<bool>{true, false, true}));
    // shownText puts the marker "* " before the truck, while cellText holds the plain truck. A
    // removal shows the marker alone.
    QCOMPARE(f.documents()->shownText(0, 2), QStringLiteral("* Sattelzug 40t"));
    QCOMPARE(f.documents()->shownText(2, 2), QStringLiteral("* "));
    QCOMPARE(f.documents()->cellText(0, 2), QStringLiteral("Sattelzug 40t"));
    // The label counts the marked rows. It is empty, not "0", when there are none.
    QCOMPARE(count(), QStringLiteral("2 nicht gespeichert"));
    // The label must overlap none of the three buttons, and its width must hold its own size hint
    // so the text is not cut off.
    const QRect label = f.child<QLabel>("Ungespeichert")->geometry();
    for (const char* button : {"BUDruck", "BUSpeich", "BUAusstieg"})
        QVERIFY2(!label.intersects(f.button(button)->geometry()), button);
    QVERIFY(f.child<QLabel>("Ungespeichert")->sizeHint().width() <= label.width());

    // The second row fails on the server: it stays marked, the first is saved.
    f.onSave = [](const QVariantList& args) -> QVariant {
        if (args.at(1) == "SR  00000012")
            throw DbError(5002, QStringLiteral("gesperrt"));
        return qint64(1);
    };
    f.button("BUSpeich")->click();
    QCOMPARE(marked(), (QList<bool>{false, false, true}));
    QCOMPARE(count(), QStringLiteral("1 nicht gespeichert"));

    // A search with marked rows asks first. Yes lets the new list replace them, which clears marks
    // and count.
    f.session.boxes.answers = {Msg::Answer::Yes}; // discard it
    f.search();
    QCOMPARE(marked(), (QList<bool>{false, false, false}));
    QCOMPARE(count(), QString());
}

void TestMainWindowLists::findByTyping_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("keys"); // "|": a pause of two seconds
    QTest::addColumn<int>("selected");
    // Typed keys gather into one search text until a pause. The search starts at the selected row
    // and wraps past the end.
    QTest::newRow("digits") << 0 << "12" << 1;
    QTest::newRow("type and digits") << 0 << "sr12" << 2;
    // From row 2, "47" finds nothing before the end and wraps round to "LS  00004711" in row 0.
    QTest::newRow("round past the end") << 2 << "47" << 0;
    // When nothing matches, the selection stays where it was.
    QTest::newRow("no match keeps the selection") << 1 << "99" << 1;
    QTest::newRow("typed together") << 0 << "SL" << 2; // SR, then nothing
    // "S" selects row 2. The 2000 ms pause then drops the typed text, so "L" searches alone from
    // row 2 and wraps to row 0.
    QTest::newRow("a pause starts anew") << 1 << "S|L" << 0;
}

// Letters and digits typed on the document list select the first matching row
// from the selected one on; they change no row.
void TestMainWindowLists::findByTyping()
{
    QFETCH(int, from);
    QFETCH(QString, keys);
    MainWindowFixture f;
    f.start();
    f.search();
    f.documents()->setSelectedIndex(from);
    QWidget* list = f.documents()->view();
    // Each character is sent as its own key click; '|' advances the session clock instead of
    // typing.
    for (const QChar key : keys) {
        if (key == u'|')
            f.session.clock.advance(2000);
        else
            QTest::keyClicks(list, QString(key));
    }
    QTEST(f.documents()->selectedIndex(), "selected");
    QCOMPARE(rowTexts(f.documents()), unassignedRows);
    QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
    QVERIFY(f.session.boxes.shown.isEmpty());
}

// Ctrl+F opens the find field; typing jumps to the first match, Enter and F3
// to the next one, Esc closes the field. Enter there never starts "Suchen".
void TestMainWindowLists::findField()
{
    MainWindowFixture f;
    FMStart* w = f.start();
    // The fourth document makes "12" match rows 1, 2 and 3.
    f.documentRows.append({"LS", qint64(12345), "06.12.2026"});
    f.search();
    auto* field = f.child<QLineEdit>("Suchfeld");
    QVERIFY(!field->isVisible());
    const qsizetype reads = f.calls("Auftrag.Lkw.ListeLkw").size();

    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(field->isVisible());
    QCOMPARE(QApplication::focusWidget(), field);
    // "12" selects row 1. Return then steps to row 2, F3 to row 3, and F3 again wraps back to row
    // 1.
    QTest::keyClicks(field, "12");
    QCOMPARE(f.documents()->selectedIndex(), 1);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.documents()->selectedIndex(), 2);
    QTest::keyClick(field, Qt::Key_F3);
    QCOMPARE(f.documents()->selectedIndex(), 3);
    QTest::keyClick(field, Qt::Key_F3);
    QCOMPARE(f.documents()->selectedIndex(), 1);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    // Return inside the field must not start a search: the number of list reads is unchanged.
    QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), reads);
    QVERIFY(f.session.boxes.shown.isEmpty());
}

void TestMainWindowLists::saveRefusedBecauseChangedMeanwhile_data()
{
    QTest::addColumn<bool>("onlyUnassigned");
    QTest::addColumn<bool>("readAgain"); // the answer to the box
    QTest::newRow("all documents, list kept") << false << false;
    QTest::newRow("all documents, list read again") << false << true;
    QTest::newRow("unassigned documents, list kept") << true << false;
}

// A colleague gave document 2 truck K2 after this list was read: its row is
// refused and stays marked, the others are saved, one box names it and offers
// to read the list again.
void TestMainWindowLists::saveRefusedBecauseChangedMeanwhile()
{
    QFETCH(bool, onlyUnassigned);
    QFETCH(bool, readAgain);
    MainWindowFixture f;
    // The doubled backquote at the end gives each record an empty truck piece, so every row shows
    // no truck.
    f.records = {"LS`1`01.12.2026``", "LS`2`02.12.2026``", "LS`3`03.12.2026``"};
    f.documentRows = {{"LS", qint64(1), "01.12.2026"},
                      {"LS", qint64(2), "02.12.2026"},
                      {"LS", qint64(3), "03.12.2026"}};
    // stand holds the server's current truck per document, and document 2 already has K2 from
    // someone else.
    QHash<QString, QString> stand{{"LS  00000002", "K2"}};
    f.onSave = [&](const QVariantList& args) -> QVariant {
        const QString beleg = args.at(1).toString();
        // Only calls with a fifth argument, the truck the row showed, are checked. They are
        // refused when it differs from stand, which happens for row 2: its empty truck does not
        // match K2.
        if (args.size() == 5 && args.at(4).toString() != stand.value(beleg))
            throw DbError(18, beleg + ": inzwischen LKW K2 (Sattelzug 40t) zugeordnet");
        stand.insert(beleg, args.at(2).toString());
        return qint64(1);
    };
    f.start();
    f.setOnlyUnassigned(onlyUnassigned);
    f.search();
    f.assign(0, 2);
    f.assign(1, 1);
    f.assign(2, 1);
    f.session.boxes.answers = {readAgain ? Msg::Answer::Yes : Msg::Answer::No};
    const auto reads = [&f] {
        return f.calls("Auftrag.Lkw.ListeLkw").size() + f.calls("QN.XW.Liste").size();
    };
    const qsizetype readsBefore = reads();
    f.button("BUSpeich")->click();

    // Every call sends the row's shown truck, here empty, as its fifth argument. Row 2 is sent
    // even though the server refuses it.
    QCOMPARE(f.saveCalls(), (Calls{{"1", "LS  00000001", "K2", QDate(2026, 12, 1), ""},
                                   {"1", "LS  00000002", "K1", QDate(2026, 12, 2), ""},
                                   {"1", "LS  00000003", "K1", QDate(2026, 12, 3), ""}}));
    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.icon, Msg::Icon::Warning);
    QCOMPARE(box.buttons, Msg::Buttons::YesNo);
    QVERIFY2(box.text.contains("\nLS  00000002: inzwischen LKW K2 (Sattelzug 40t) zugeordnet\n"),
             qPrintable(box.text));
    QVERIFY(!box.text.contains("LS  00000001") && !box.text.contains("LS  00000003"));
    QCOMPARE(f.session.processEnd.ends, 0);
    // Yes reads the list once more, through whichever query the mode uses; No reads nothing.
    QCOMPARE(reads(), readsBefore + (readAgain ? 1 : 0));
    if (readAgain) {
        QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
        return;
    }
    // Rows 0 and 2 were saved and lost their tags. Row 1 keeps K1 and still shows that truck.
    QCOMPARE(rowTags(f.documents()), (QStringList{"", "K1", ""}));
    QCOMPARE(f.documents()->cellText(1, 2), QStringLiteral("Müllabfuhr"));

    // A saved row's next change expects the truck it was saved with.
    f.assign(0, 0);
    const qsizetype before = f.saveCalls().size();
    f.button("BUSpeich")->click();
    const Calls again = f.saveCalls().mid(before);
    QCOMPARE(again.size(), 2);
    // Row 0 now sends an empty truck, with K2, the truck it was saved with, as the truck it
    // showed. Row 1 is sent again, refused again, and adds a second box.
    QCOMPARE(again.at(0), (QVariantList{"1", "LS  00000001", QString(), QDate(2026, 12, 1), "K2"}));
    QCOMPARE(again.at(1).value(1).toString(), QStringLiteral("LS  00000002"));
    QCOMPARE(rowTags(f.documents()), (QStringList{"", "K1", ""}));
    QCOMPARE(f.session.boxes.shown.size(), 2);
}

void TestMainWindowLists::everyRefusalInOneBox_data()
{
    QTest::addColumn<bool>("readAgain"); // the answer to the box
    QTest::newRow("list kept") << false;
    QTest::newRow("list read again") << true;
}

// A row refused because a colleague changed its document, and another refused
// for another reason: one box lists both with their reasons, then offers to
// read the list again; every refused row stays marked.
void TestMainWindowLists::everyRefusalInOneBox()
{
    QFETCH(bool, readAgain);
    MainWindowFixture f;
    f.records = {"LS`1`01.12.2026``", "LS`2`02.12.2026``", "LS`3`03.12.2026``"};
    // Row 1 is refused as changed meanwhile and row 3 because of a database lock, while row 2 is
    // accepted.
    f.onSave = [](const QVariantList& args) -> QVariant {
        const QString beleg = args.at(1).toString();
        if (beleg == "LS  00000001")
            throw DbError(18, beleg + ": inzwischen LKW K2 (Sattelzug 40t) zugeordnet");
        if (beleg == "LS  00000003")
            throw DbError(10, QStringLiteral("Datenbankfehler: Die Datenbank ist gerade gesperrt"));
        return qint64(1);
    };
    f.start();
    f.setOnlyUnassigned(false);
    f.search();
    f.assign(0, 1);
    f.assign(1, 1);
    f.assign(2, 1);
    f.session.boxes.answers = {readAgain ? Msg::Answer::Yes : Msg::Answer::No};
    const qsizetype readsBefore = f.calls("QN.XW.Liste").size();
    f.button("BUSpeich")->click();

    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.icon, Msg::Icon::Warning);
    QCOMPARE(box.buttons, Msg::Buttons::YesNo);
    QCOMPARE(box.defaultAnswer, Msg::Answer::No);
    const QStringList lines = box.text.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Diese Zuordnungen sind nicht gespeichert:"));
    // Both refusals follow from the third line on, one per line, in row order, each with its key
    // and reason.
    QCOMPARE(lines.mid(2, 2),
             (QStringList{"LS  00000001: inzwischen LKW K2 (Sattelzug 40t) zugeordnet",
                          "LS  00000003: Datenbankfehler: Die Datenbank ist gerade gesperrt"}));
    QVERIFY2(box.text.endsWith("Liste neu lesen? Die nicht gespeicherten Zuordnungen gehen dabei "
                               "verloren."),
             qPrintable(box.text));
    QCOMPARE(f.calls("QN.XW.Liste").size(), readsBefore + (readAgain ? 1 : 0));
    if (readAgain) {
        QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
        return;
    }
    // Row 2 was saved and lost its tag, while rows 0 and 2 keep K1 and their marks.
    QCOMPARE(rowTags(f.documents()), (QStringList{"K1", "", "K1"}));
    QVERIFY(f.documents()->isRowMarked(0) && f.documents()->isRowMarked(2));
}

void TestMainWindowLists::refreshErrorKeepsListAndWindowUsable_data()
{
    QTest::addColumn<bool>("onlyUnassigned");
    QTest::addColumn<QString>("failing"); // query or class method, or "date"
    QTest::addColumn<QString>("error");

    // Each case fails a different step of the refresh. The text is the fixed heading, CRLF, then
    // "Fehler" with code and message, or for a bad date the date message.
    QTest::newRow("query fails on the server")
        << true << "Auftrag.Lkw.ListeLkw"
        << "Das Suchen der Belege ist fehlgeschlagen.\r\nFehler 5001: <QUERY FAILED>";
    QTest::newRow("connection lost during listelkwtmp")
        << false << "Auftrag.Lkw.listelkwtmp"
        << "Das Suchen der Belege ist fehlgeschlagen.\r\nFehler -1: Verbindung verloren";
    QTest::newRow("list gone on the server")
        << false << "QN.XW.Liste"
        << "Das Suchen der Belege ist fehlgeschlagen.\r\nFehler 5001: <QUERY FAILED>";
    QTest::newRow("date cannot be read")
        << true << "date"
        << "Das Suchen der Belege ist fehlgeschlagen.\r\n"
           "\"32.12.2026\" im Feld \"ab Datum\" ist kein gültiges Datum (TT.MM.JJJJ).";
}

void TestMainWindowLists::refreshErrorKeepsListAndWindowUsable()
{
    QFETCH(bool, onlyUnassigned);
    QFETCH(QString, failing);
    MainWindowFixture f;
    FMStart* w = f.start();
    f.setOnlyUnassigned(onlyUnassigned);
    f.search();
    f.assign(0, 1);
    const QStringList rows = rowTexts(f.documents());

    // A query that throws DbError 5001 makes the refresh fail on the server side.
    const auto fail = [](const QVariantList&) -> MemoryServer::Rows {
        throw DbError(5001, QStringLiteral("<QUERY FAILED>"));
    };
    if (failing == "date")
        f.datumab()->setText("32.12.2026");
    else if (failing == "Auftrag.Lkw.listelkwtmp")
        f.server.classMethods.insert(failing, [&f](const QVariantList&) -> QVariant {
            f.server.connected = false;
            throw DbError(DbErrors::NotConnected, QStringLiteral("Verbindung verloren"));
        });
    else
        f.server.queries.insert(failing, fail);
    f.session.boxes.answers = {Msg::Answer::Yes}; // discard? yes: then the refresh fails
    const qsizetype closesBefore = f.server.closes;
    f.search();

    // Two boxes appear: first the discard question, then the failure.
    QCOMPARE(f.session.boxes.shown.size(), 2);
    QCOMPARE(f.session.boxes.shown.at(0).text, discardText);
    const MessageBoxRequest box = f.session.boxes.shown.at(1);
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.icon, Msg::Icon::Critical);
    QTEST(box.text, "error");

    // Nothing lost, and the window works on.
    QCOMPARE(rowTexts(f.documents()), rows);
    QCOMPARE(rowTags(f.documents())[0], QStringLiteral("K1"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(f.documents()->mousePointer(), Qt::ArrowCursor);
    QVERIFY(f.button("busuch")->isEnabled());
    QVERIFY(w->isVisible());
    QCOMPARE(f.session.processEnd.ends, 0);
    // A bad date fails before the server is touched, so only the server failures must have closed
    // server objects.
    if (failing != "date")
        QVERIFY(f.server.closes > closesBefore); // server objects closed all the same

    // A later refresh, once the server answers again, works.
    f.datumab()->setText("01.12.2026");
    f.server.queries.insert("Auftrag.Lkw.ListeLkw",
                            [&f](const QVariantList&) { return f.documentRows; });
    f.server.queries.insert("QN.XW.Liste", [&f](const QVariantList&) {
        MemoryServer::Rows rows;
        for (const QString& record : f.records)
            rows.append({record});
        return rows;
    });
    f.server.classMethods.insert("Auftrag.Lkw.listelkwtmp",
                                 [](const QVariantList&) { return QVariant(qint64(43)); });
    // Row 0 still has its K1 tag, so the discard question comes again and is answered Yes.
    f.session.boxes.answers = {Msg::Answer::Yes};
    f.search();
    QCOMPARE(f.documents()->rowCount(), 3);
    QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
}

void TestMainWindowLists::refreshAsksBeforeDiscarding_data()
{
    QTest::addColumn<Msg::Answer>("answer");
    QTest::newRow("No keeps the assignments") << Msg::Answer::No;
    QTest::newRow("Yes discards them") << Msg::Answer::Yes;
}

void TestMainWindowLists::refreshAsksBeforeDiscarding()
{
    QFETCH(Msg::Answer, answer);
    MainWindowFixture f;
    f.start();
    f.search();
    // With nothing tagged, searching again asks nothing.
    f.search(); // nothing unsaved: no question
    QVERIFY(f.session.boxes.shown.isEmpty());
    f.assign(2, 1);
    f.session.boxes.answers = {answer};
    f.search();

    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.text, discardText);
    QCOMPARE(box.icon, Msg::Icon::Question);
    QCOMPARE(box.buttons, Msg::Buttons::YesNo);
    if (answer == Msg::Answer::No) {
        // No keeps the list: ListeLkw was read only twice, and row 2 keeps its tag, its truck and
        // the selection.
        QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), 2);
        QCOMPARE(rowTags(f.documents()), (QStringList{"", "", "K1"}));
        QCOMPARE(f.documents()->cellText(2, 2), QStringLiteral("Müllabfuhr"));
        QCOMPARE(f.documents()->selectedIndex(), 2);
    } else {
        // Yes reads a third time, and the fresh rows carry no tags.
        QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), 3);
        QCOMPARE(rowTexts(f.documents()), unassignedRows);
        QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
    }
    QVERIFY(f.saveCalls().isEmpty());
}

void TestMainWindowLists::closeAsksBeforeDiscarding_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Msg::Answer>("answer");
    // Each of the three ways of leaving is tried with both answers, which makes six data rows.
    for (const char* how : {"Beenden", "Ausstieg", "close box"}) {
        QTest::addRow("%s, No", how) << QString::fromLatin1(how) << Msg::Answer::No;
        QTest::addRow("%s, Yes", how) << QString::fromLatin1(how) << Msg::Answer::Yes;
    }
}

void TestMainWindowLists::closeAsksBeforeDiscarding()
{
    QFETCH(QString, how);
    QFETCH(Msg::Answer, answer);
    MainWindowFixture f;
    FMStart* w = f.start();
    f.search();
    f.assign(0, 2);
    f.session.boxes.answers = {answer};

    bool ended = false;
    // Yes ends the program by throwing ProgramEnded out of the triggering call, with exit code 0.
    try {
        if (how == "Beenden")
            findChildOrFail<QAction>(w, "Beenden")->trigger();
        else if (how == "Ausstieg")
            f.button("BUAusstieg")->click();
        else
            w->close();
    } catch (const ProgramEnded& end) {
        ended = true;
        QCOMPARE(end.exitCode, 0);
    }

    QCOMPARE(f.session.boxes.shown.size(), 1);
    QCOMPARE(f.session.boxes.shown.first().text, discardAndEndText);
    QCOMPARE(f.session.boxes.shown.first().buttons, Msg::Buttons::YesNo);
    QCOMPARE(ended, answer == Msg::Answer::Yes);
    // Yes also drops the server connection. No keeps the connection, the visible window, its
    // registry entry and the unsaved tag.
    QCOMPARE(f.server.connected, answer == Msg::Answer::No);
    if (answer == Msg::Answer::No) {
        QVERIFY(w->isVisible());
        QCOMPARE(WindowRegistry::instance().loaded("FMStart"), w);
        QCOMPARE(rowTags(f.documents()), (QStringList{"K2", "", ""}));
    }
    QVERIFY(f.saveCalls().isEmpty());
}

// "Exportieren ..." writes the rows as shown, unsaved ones marked "ja"; a
// cancelled dialog writes nothing; a file that cannot be written is reported
// and the window goes on.
void TestMainWindowLists::exportWritesTheListAsShown()
{
    MainWindowFixture f;
    FMStart* w = f.start();
    f.setOnlyUnassigned(false);
    f.search();
    f.assign(1, 2);
    QTemporaryDir dir;
    QString file;
    // The file picker is replaced by a lambda that returns file; an empty name acts as a cancelled
    // dialog.
    w->setDateiWahl([&file] { return file; });
    QAction* exportieren = f.child<QAction>("mExport");

    exportieren->trigger(); // cancelled
    QVERIFY(QDir(dir.path()).isEmpty());

    // A name without an extension gets ".csv" appended.
    file = dir.filePath("liste"); // ".csv" is added
    exportieren->trigger();
    QFile csv(dir.filePath("liste.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The fields are separated by semicolons and each line ends in CRLF. The last column says "ja"
    // only for the tagged row, and the SR row has empty date and truck fields.
    QCOMPARE(csv.readAll(), QByteArray("\xEF\xBB\xBF"
                                       "Beleg;Datum;LKW;Nicht gespeichert\r\n"
                                       "LS  00004711;03.12.2026;M\xC3\xBCllabfuhr;\r\n"
                                       "BV  1234567890;04.12.2026;Sattelzug 40t;ja\r\n"
                                       "SR  00000012;;;\r\n"));
    QVERIFY(f.session.boxes.shown.isEmpty());

    // A path into a directory that does not exist makes the write fail. The box starts with the
    // heading and then names the file.
    file = dir.filePath("fehlt/liste.csv");
    exportieren->trigger();
    QCOMPARE(f.session.boxes.shown.size(), 1);
    QVERIFY2(f.session.boxes.shown.first().text.startsWith(
                 "Das Exportieren der Liste ist fehlgeschlagen.\r\nDie Datei \"" + file),
             qPrintable(f.session.boxes.shown.first().text));
    QCOMPARE(f.session.processEnd.ends, 0);
    // The failed export leaves the unsaved tag in place.
    QCOMPARE(rowTags(f.documents()), (QStringList{"", "K2", ""}));
}

// The right mouse button on a document row selects it and offers "Verlauf ...",
// which shows the server's changes as they come (newest first), times in local
// time, users and trucks as the window shows them.
void TestMainWindowLists::historyOfADocument()
{
    MainWindowFixture f;
    // Each history row holds a UTC timestamp, a user and two truck keys, which the dialog shows by
    // truck name.
    f.server.queries.insert("Auftrag.Lkw.Verlauf", [](const QVariantList&) {
        return MemoryServer::Rows{{"2026-12-07T09:15:02.120Z", "M]L", "K1", "K2"},
                                  {"2026-12-06T08:00:00.000Z", "ABC", "", "K1"}};
    });
    f.start();
    f.search();
    QTableView* view = f.documents()->view();
    // A right click on row 1 both selects that row and opens the document menu.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                      view->visualRect(view->model()->index(1, 0)).center());
    QCOMPARE(f.documents()->selectedIndex(), 1);
    auto* menu = f.child<QMenu>("mBeleg");
    QVERIFY(menu->isVisible());
    f.child<QAction>("mVerlauf")->trigger();
    menu->close();

    // The history query receives the company and the selected row's key.
    QCOMPARE(f.calls("Auftrag.Lkw.Verlauf"), (Calls{{"1", "BV  1234567890"}}));
    auto* fenster = f.child<QDialog>("FMVerlauf");
    QVERIFY(fenster->isVisible());
    QCOMPARE(fenster->windowTitle(), QStringLiteral("Verlauf BV  1234567890"));
    // Converts an ISO UTC time into the local-time text the dialog shows, so the test passes in
    // any time zone.
    const auto local = [](const char* utc) {
        return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODateWithMs)
            .toLocalTime()
            .toString("dd.MM.yyyy hh:mm:ss");
    };
    QCOMPARE(rowTexts(f.child<ListGrid>("ctVerlauf")),
             (QStringList{local("2026-12-07T09:15:02.120Z") + "\nMÜL\nMüllabfuhr\nSattelzug 40t",
                          local("2026-12-06T08:00:00.000Z") + "\nABC\n\nMüllabfuhr"}));
    QVERIFY(f.session.boxes.shown.isEmpty());
    // Looking at the history tags no row.
    QCOMPARE(rowTags(f.documents()), QStringList(3, QString()));
}

void TestMainWindowLists::historyMenuFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

// "Verlauf ..." without a mouse: a document chosen with the arrow keys, then
// the menu key or Shift+F10 opens the document's menu.
void TestMainWindowLists::historyMenuFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    MainWindowFixture f;
    f.server.queries.insert("Auftrag.Lkw.Verlauf",
                            [](const QVariantList&) { return MemoryServer::Rows{}; });
    FMStart* w = f.start();
    // The window must be exposed before the view can take focus for key events.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    f.search();
    QTableView* view = f.documents()->view();
    view->setFocus();
    // Down moves from row 0, which the search selected, to row 1.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(f.documents()->selectedIndex(), 1);
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    auto* menu = f.child<QMenu>("mBeleg");
    QVERIFY(menu->isVisible());
    // Over the selected row.
    const QRect row = view->visualRect(view->model()->index(1, 0));
    // The menu's top-left corner, in global coordinates, must lie inside row 1's rectangle.
    QVERIFY(QRect(view->viewport()->mapToGlobal(row.topLeft()), row.size()).contains(menu->pos()));
    f.child<QAction>("mVerlauf")->trigger();
    menu->close();
    QCOMPARE(f.calls("Auftrag.Lkw.Verlauf"), (Calls{{"1", "BV  1234567890"}}));
}

void TestMainWindowLists::impossibleDateIsSaidNotRead_data()
{
    QTest::addColumn<QString>("typed");
    // Both dates have the right shape but name a day that does not exist.
    QTest::newRow("month 13") << "01.13.2026";
    QTest::newRow("31 February") << "31.02.2026";
}

// A date that does not exist stays in "ab Datum" as typed, and "Suchen" says
// which one is not valid instead of listing from another date.
void TestMainWindowLists::impossibleDateIsSaidNotRead()
{
    QFETCH(QString, typed);
    MainWindowFixture f;
    f.start();
    // Types into the line edit key by key, so any input checks run as they would for a user.
    QLineEdit* feld = f.datumab()->lineEdit();
    feld->clear();
    QTest::keyClicks(feld, typed);
    QCOMPARE(f.datumab()->text(), typed);
    f.search();

    QCOMPARE(f.datumab()->text(), typed);
    // The query is never called and the list stays empty, so no list is read from some other date.
    QVERIFY(f.calls("Auftrag.Lkw.ListeLkw").isEmpty());
    QCOMPARE(f.documents()->rowCount(), 0);
    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.text, "Das Suchen der Belege ist fehlgeschlagen.\r\n\"" + typed +
                           "\" im Feld \"ab Datum\" ist kein gültiges Datum (TT.MM.JJJJ).");
}

void TestMainWindowLists::trucksReadAgainOnlyAfterAFailedRead_data()
{
    QTest::addColumn<QStringList>("reads"); // per read of the trucks: "ok", "none" or "fails"
    QTest::addColumn<QList<int>>("shown");  // trucks in the list after start-up and each search
    QTest::addColumn<int>("boxes");
    // "none" is a successful read with no rows, so it is not repeated. The shown counts leave out
    // the empty "L" row.
    QTest::newRow("a company without trucks reads them once")
        << QStringList{"none"} << QList<int>{0, 0, 0} << 0;
    QTest::newRow("failed at start-up, read at the next search")
        << QStringList{"fails", "ok"} << QList<int>{0, 2, 2} << 1;
    // Each failed read shows one box, and the second search still reads the trucks a third time.
    QTest::newRow("failing again is said, the documents are read all the same")
        << QStringList{"fails", "fails", "ok"} << QList<int>{0, 0, 2} << 2;
}

// The trucks are read again at "Suchen" only when their last read failed; a
// read that fails again is reported, and the document list is read all the same.
void TestMainWindowLists::trucksReadAgainOnlyAfterAFailedRead()
{
    QFETCH(QStringList, reads);
    QFETCH(QList<int>, shown);
    QFETCH(int, boxes);
    MainWindowFixture f;
    int read = 0;
    f.server.queries.insert("Auftrag.Lkw.ParLkw", [&](const QVariantList&) {
        // Reads beyond the scripted list answer "ok".
        const QString how = reads.value(read++, "ok");
        if (how == "fails")
            throw DbError(10, QStringLiteral("Datenbankfehler: kaputt"));
        return how == "none" ? MemoryServer::Rows{} : f.truckRows;
    });
    f.start();
    // rowCount()-1 leaves out the empty truck row that heads the list.
    QList<int> trucks{f.trucks()->rowCount() - 1};
    for (int i = 0; i < 2; ++i) {
        f.search();
        trucks.append(f.trucks()->rowCount() - 1);
        QCOMPARE(f.documents()->rowCount(), 3);
    }
    QCOMPARE(trucks, shown);
    // Every scripted read must have happened, and no more.
    QCOMPARE(read, reads.size());
    QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), 2);
    QCOMPARE(f.session.boxes.shown.size(), boxes);
    for (const MessageBoxRequest& box : f.session.boxes.shown)
        QVERIFY2(box.text.startsWith("Das Lesen der LKW-Liste ist fehlgeschlagen."),
                 qPrintable(box.text));
    // Even when no trucks could be read, row 0 of the truck list is the "L" entry.
    QCOMPARE(rowTags(f.trucks()).value(0), QStringLiteral("L"));
}

void TestMainWindowLists::print()
{
    // pdftotext is needed to read the printed PDF back as text.
    if (!TestHost::canReadPdf())
        QSKIP("pdftotext (poppler-utils) is not installed");
    MainWindowFixture f;
    FMStart* w = f.start();
    f.setOnlyUnassigned(false);
    f.search();
    f.assign(1, 2);                   // unsaved, printed as shown
    f.datumab()->setText("31.11.20"); // printed as typed, never checked

    QTemporaryDir dir;
    const QString file = dir.filePath("liste.pdf");
    // The printer choice is replaced by one that prints into a PDF file and reports that it was
    // accepted.
    w->setDruckerWahl([&file](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    f.button("BUDruck")->click();

    QVERIFY(f.session.boxes.shown.isEmpty());
    // The report title carries the from-date exactly as typed.
    QCOMPARE(f.documents()->reportTitle(),
             QStringLiteral("QUARNO LKW-Zuordnung       Datum ab: 31.11.20"));
    QCOMPARE(f.documents()->reportSubTitle(), QString());
    QCOMPARE(f.documents()->reportSetting(), 10);

    const QString text = TestHost::pdfText(file, {"-layout"});
    QVERIFY(!text.isNull());
    // pdftotext -layout spaces columns freely, so each line is simplified before the exact
    // comparisons. That is why the expected lines have single blanks.
    QStringList lines = text.split('\n');
    for (QString& line : lines)
        line = line.simplified();
    const auto hasLine = [&lines](const QString& text) { return lines.contains(text); };
    QVERIFY2(hasLine("QUARNO LKW-Zuordnung Datum ab: 31.11.20"), qPrintable(lines.join('\n')));
    QVERIFY(hasLine("Beleg Datum LKW"));
    QVERIFY(hasLine("LS 00004711 03.12.2026 Müllabfuhr"));
    // The unsaved row prints with its marker before the truck.
    QVERIFY(hasLine("BV 1234567890 04.12.2026 * Sattelzug 40t"));
    QVERIFY(hasLine("SR 00000012"));
}

void TestMainWindowLists::printCancelledPrintsNothing()
{
    MainWindowFixture f;
    FMStart* w = f.start();
    f.search();
    int asked = 0;
    // Returning false acts as a cancelled print dialog. The printer choice must be asked exactly
    // once, and nothing else may happen.
    w->setDruckerWahl([&asked](QPrinter&) {
        ++asked;
        return false;
    });
    f.button("BUDruck")->click();
    QCOMPARE(asked, 1);
    QVERIFY(f.session.boxes.shown.isEmpty());
    QCOMPARE(f.session.processEnd.ends, 0);
}

QTEST_MAIN(TestMainWindowLists)
#include "tst_lists.moc"
