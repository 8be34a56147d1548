/*
 * Tests the server list window. The suite covers its design values and twips layout, the idle lock
 * timer, and loading the list from the server list query. It also covers loading an entry by click
 * or arrow keys, the "Eintrag als Standard" pop-up that writes the "Login" profile section, the
 * edit toggle with its checks and save, and how Enter, Esc and the close box end the window. Every
 * test builds a fresh SignOnFixture, so the window comes from the registry against the in-memory
 * server with its two entries. The checks look at fields, recorded message boxes, the server's
 * call and connect records, and the trimmed trace. ModalDriver callbacks return false until they
 * have acted and true once done, and they act while a modal call such as showModal or a connect
 * series is running.
 */
#include "findchild.h"
#include "signonfixture.h"

#include "modaldriver.h"

#include "global.h"
#include "listgrid.h"
#include "twips.h"
#include "verbindung.h"
#include "windowregistry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace
{
// The five editable fields in the order used by the fields column of clickLoadsEntry. BWJ is left
// out because it stays disabled, and allowEditing checks it on its own.
const QStringList kFelder{"BSERVERIP", "BPORT", "BFIRMA", "BFIL", "BNAMESPACE"};

ListGrid* liste(FMServer* w)
{
    return findChildOrFail<ListGrid>(w, "ctList");
}

QPushButton* knopf(QWidget* w, const char* name)
{
    return findChildOrFail<QPushButton>(w, QString::fromUtf8(name));
}

// Column 1 is used so the point lies inside the row's name cell; the centre of its visual rect is
// clicked.
QPoint zeilenMitte(FMServer* w, int row)
{
    QTableView* view = liste(w)->view();
    return view->visualRect(view->model()->index(row, 1)).center();
}

void zeileKlicken(FMServer* w, int row)
{
    // Mouse events of an item view arrive at its viewport, so the click goes there and not to the
    // view.
    QTest::mouseClick(liste(w)->view()->viewport(), Qt::LeftButton, {}, zeilenMitte(w, row));
}

bool zeigen(QWidget* w)
{
    // Waiting for exposure is enough for mouse clicks to land; activation is not needed here.
    w->show();
    return QTest::qWaitForWindowExposed(w);
}

// A locked field must be both disabled and painted with the application's button colour as its
// base. A disabled field with the normal base colour counts as neither locked nor open.
bool gesperrt(QLineEdit* field)
{
    return !field->isEnabled() && field->palette().color(QPalette::Base) ==
                                      QApplication::palette().color(QPalette::Button);
}

// The counterpart of gesperrt: the field is enabled and shows the application's normal base
// colour.
bool offen(QLineEdit* field)
{
    return field->isEnabled() &&
           field->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base);
}

// The section "Login" of the settings file read as plain text lines.
QMap<QString, QString> loginAbschnitt(const QString& text)
{
    QMap<QString, QString> values;
    bool inLogin = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Every section header switches inLogin, so keys of other sections are skipped. For
        // example, "[Login]\nFirma=1\n[X]\nY=2" gives {Firma: "1"}. section(…, 1) keeps all text
        // after the first '=', so "a=b=c" maps a to "b=c".
        if (line.startsWith(QLatin1Char('[')))
            inLogin = line == QLatin1String("[Login]");
        else if (inLogin && line.contains(QLatin1Char('=')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return values;
}

void profilSchreiben(const SignOnFixture& f, const QMap<QString, QString>& values)
{
    // QSettings writes the file when the store is destroyed at the end of this function, so the
    // profile is complete before the window reads it.
    QSettings store(f.session.settingsFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.setValue(QStringLiteral("Login/") + it.key(), it.value());
}
} // namespace

class TestFMServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void designValues_data();
    void designValues();
    void controls();
    void layout_data();
    void layout();
    void lockOffAtCreation();
    void listLoaded();
    void listLoadFailureIsReported();
    void createdInsideFailingConnect();
    void filledOnceConnected();
    void clickLoadsEntry_data();
    void clickLoadsEntry();
    void clickWithoutSelectionLeavesConnectionAlone();
    void popupOnRightButton();
    void keyboardOnly_data();
    void keyboardOnly();
    void popupOtherIndexIsProgrammingError();
    void sichernWritesProfile_data();
    void sichernWritesProfile();
    void allowEditing_data();
    void allowEditing();
    void editRefusesValuesOfAnotherForm_data();
    void editRefusesValuesOfAnotherForm();
    void saveEdited_data();
    void saveEdited();
    void lockDropsIdleConnection();
    void enterAndEscGoBack_data();
    void enterAndEscGoBack();
    void closeBoxDiscardsWindow();
};

// The texts the fields show before any entry is loaded.
void TestFMServer::designValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("BSERVERIP") << "BSERVERIP"
                               << "127.0.0.1";
    QTest::newRow("BPORT") << "BPORT"
                           << "1973";
    QTest::newRow("BFIRMA") << "BFIRMA"
                            << "1";
    QTest::newRow("BFIL") << "BFIL"
                          << "0";
    QTest::newRow("BWJ") << "BWJ"
                         << "0";
    QTest::newRow("BNAMESPACE") << "BNAMESPACE"
                                << "QUARNO";
}

void TestFMServer::designValues()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    SignOnFixture f;
    FMServer* w = f.server();
    QLineEdit* edit = findChildOrFail<QLineEdit>(w, field);
    QVERIFY(edit);
    QCOMPARE(edit->text(), text);
    QCOMPARE(w->fieldText(field), text);
    QVERIFY(!edit->isEnabled());
    // BWJ is only required to be disabled; the locked colour is checked on the other fields alone.
    if (field != QLatin1String("BWJ"))
        QVERIFY(gesperrt(edit));
}

void TestFMServer::controls()
{
    SignOnFixture f;
    FMServer* w = f.server();
    QCOMPARE(w->windowTitle(), QStringLiteral("QUARNO Server"));
    // 255 is the value held before any entry is loaded; clickLoadsEntry shows the same value after
    // a refused id.
    QCOMPARE(w->CurrentId, quint8(255));
    QCOMPARE(w->currentId(), quint8(255));
    ListGrid* grid = liste(w);
    QVERIFY(grid);
    QCOMPARE(grid->listTitle(), QStringLiteral("Mögliche Server"));
    QCOMPARE(grid->columnHeaders(), (QStringList{"Nr", "Name"}));
    QCOMPARE(grid->delimiter(), QLatin1Char(';'));

    QPushButton* edit = knopf(w, "BUEdit");
    QCOMPARE(edit->text(), QStringLiteral("Ändern"));
    QVERIFY(edit->isCheckable());
    QVERIFY(edit->isChecked());
    QPushButton* zurueck = knopf(w, "BUZurück");
    QCOMPARE(zurueck->text(), QStringLiteral("Zurück"));
    QVERIFY(zurueck->isDefault());

    QMenu* menu = findChildOrFail<QMenu>(w, "HRechts");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("HRechs"));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("mRechts"));
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Eintrag als Standard"));
    QVERIFY(!menu->isVisible());

    // Sizable, and "Ändern" first in the tab order.
    QVERIFY(w->minimumSize() != w->maximumSize());
    QVERIFY(zeigen(w));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Once the window is active, "Ändern" holds the focus as the first control in the tab order.
    QCOMPARE(QApplication::focusWidget(), edit);
}

void TestFMServer::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    // Rectangles in twips, which twipsRect converts to pixels for the window w.
    QTest::newRow("ctList") << "ctList" << QRect(0, 0, 3735, 1455);
    QTest::newRow("Label4") << "Label4" << QRect(360, 1605, 615, 255);
    QTest::newRow("BSERVERIP") << "BSERVERIP" << QRect(1080, 1560, 1455, 285);
    // Widened from 495 to show five digits.
    QTest::newRow("BPORT") << "BPORT" << QRect(3120, 1560, 585, 285);
    QTest::newRow("BFIRMA") << "BFIRMA" << QRect(1080, 1920, 375, 285);
    QTest::newRow("BFIL") << "BFIL" << QRect(2160, 1920, 375, 285);
    QTest::newRow("BWJ") << "BWJ" << QRect(3120, 1920, 495, 285);
    QTest::newRow("Label3") << "Label3" << QRect(120, 2325, 900, 195);
    QTest::newRow("BNAMESPACE") << "BNAMESPACE" << QRect(1080, 2280, 1455, 285);
    QTest::newRow("BUEdit") << "BUEdit" << QRect(120, 2640, 1695, 375);
    QTest::newRow("BUZurück") << "BUZurück" << QRect(1920, 2640, 1695, 375);
}

void TestFMServer::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    SignOnFixture f;
    FMServer* w = f.server();
    QWidget* child = findChildOrFail<QWidget>(w, name);
    QVERIFY(child);
    QCOMPARE(child->geometry(),
             twipsRect(w, twips.left(), twips.top(), twips.width(), twips.height()));
    // The window's own size is checked in every row as well.
    QCOMPARE(w->size(), twipsSize(w, 3720, 3075));
}

void TestFMServer::lockOffAtCreation()
{
    SignOnFixture f;
    // Built directly rather than through the registry. Right after construction the timer is off,
    // whereas the window from f.server() has it on (see listLoaded).
    FMServer w;
    auto* lock = findChildOrFail<ClockTimer>(&w, "Lock");
    QVERIFY(lock);
    // One minute; lockDropsIdleConnection shows the drop happening at exactly 60000 ms.
    QCOMPARE(lock->interval(), 60000);
    QVERIFY(!lock->isEnabled());
    QVERIFY(!w.lockEnabled());
    w.setLockEnabled(true);
    QVERIFY(lock->isEnabled());
}

void TestFMServer::listLoaded()
{
    SignOnFixture f;
    FMServer* w = f.server();
    ListGrid* grid = liste(w);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->rowText(0), QStringLiteral("1;Zentrale"));
    QCOMPARE(grid->rowText(1), QStringLiteral("2;Lager Nord"));
    QCOMPARE(grid->cellText(1, 0), QStringLiteral("2"));
    QCOMPARE(grid->cellText(1, 1), QStringLiteral("Lager Nord"));

    // queryCalls holds (query name, arguments) pairs. The list is loaded by one call with a short
    // 0 and an empty string.
    const auto& calls = f.session.server->queryCalls;
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().first, QStringLiteral("QN.KassaSW.ConnStrg"));
    const QVariantList args = calls.first().second;
    QCOMPARE(args.size(), 2);
    QCOMPARE(args.at(0).typeId(), int(QMetaType::Short));
    QCOMPARE(args.at(0).toInt(), 0);
    QCOMPARE(args.at(1).toString(), QString());

    QVERIFY(f.session.boxes.shown.isEmpty());
    // The load took its connection and released it again, so the count is back to 0.
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(w->lockEnabled());
    QVERIFY(f.session.server->closes >= 1);
    QCOMPARE(f.trace("FMServer.Form_Load"),
             (QStringList{"FMServer.Form_Load;Start;;0", "FMServer.Form_Load;Ende;;0"}));
}

void TestFMServer::listLoadFailureIsReported()
{
    SignOnFixture f;
    // With no queries registered the list query fails. The window reports this in a single "Caché
    // Zugriffsfehler" box naming Form_Load and leaves the list empty.
    f.session.server->queries.clear();
    FMServer* w = f.server();
    QVERIFY(w);
    QCOMPARE(liste(w)->rowCount(), 0);
    QCOMPARE(f.session.boxes.shown.size(), 1);
    QCOMPARE(f.session.boxes.shown.first().title, QStringLiteral("Caché Zugriffsfehler"));
    QVERIFY(f.session.boxes.shown.first().text.contains("FMServer.Form_Load"));
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(f.trace("FMServer.Form_Load"),
             (QStringList{"FMServer.Form_Load;Start;;0", "FMServer.Form_Load;Ende mit Fehler;;0"}));
}

// The window is first touched inside a connect series that fails: its load
// must neither start a series of its own nor report the missing connection.
void TestFMServer::createdInsideFailingConnect()
{
    SignOnFixture f;
    // With the server unreachable every connect attempt of the series fails.
    f.session.server->reachable = false;
    // The user closes the server list the failing series shows.
    ModalDriver zurueck([] {
        QWidget* w = WindowRegistry::instance().loaded("FMServer");
        if (!w || !w->isVisible())
            return false;
        w->hide();
        return true;
    });
    // The failing series ends the program; the fake process end turns this into a ProgramEnded
    // exception.
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, VerbindungOeffnen(false, false));
    QVERIFY(!zurueck.expired());

    // Six attempts in the whole series. The second box, the unreachable message, comes after them.
    QCOMPARE(f.session.server->connectAttempts, 6);
    QCOMPARE(f.session.boxes.shown.size(), 2);
    QVERIFY(f.session.boxes.shown.at(1).text.startsWith("Der Server ist nicht erreichbar!"));
    // Created, then shown by the series: no connection either time.
    QCOMPARE(f.trace("FMServer.Form_Load"),
             (QStringList{"FMServer.Form_Load;Start;;0", "FMServer.Form_Load;Ende;;0",
                          "FMServer.Form_Load;Start;;0", "FMServer.Form_Load;Ende;;0"}));
    QVERIFY(f.session.server->queryCalls.isEmpty());
    QCOMPARE(f.session.processEnd.ends, 1);
}

// Created during a connect series that only later succeeds, the window fills
// its list once it is shown with a connection.
void TestFMServer::filledOnceConnected()
{
    SignOnFixture f;
    // With failConnects at 3 the series still shows the server list, yet in the end
    // VerbindungOeffnen returns without ending the program.
    f.session.server->failConnects = 3;
    // The user closes the server list the failing series shows.
    ModalDriver zurueck([] {
        QWidget* w = WindowRegistry::instance().loaded("FMServer");
        if (!w || !w->isVisible())
            return false;
        w->hide();
        return true;
    });
    VerbindungOeffnen(false, false);
    // Releases what the series opened, so the connection count can be checked as 0 later.
    VerbindungFreigeben(false);
    QVERIFY(zurueck.done());
    FMServer* w = f.server();
    // Still empty, because both loads during the series ran without a connection.
    QCOMPARE(liste(w)->rowCount(), 0);
    QVERIFY(!w->listeGeladen());

    ModalDriver nochmal([w] {
        w->hide();
        return true;
    });
    // Shown modally with the server reachable, the window loads its list now; the driver hides it
    // at once to end the modal call.
    w->showModal(nullptr);
    QVERIFY(!nochmal.expired());
    QCOMPARE(liste(w)->rowCount(), 2);
    QVERIFY(w->listeGeladen());
    QCOMPARE(global.gVerbindungen, 0);
    // Only the one box from the failing series; the late load reported nothing.
    QVERIFY(f.session.boxes.shown.size() == 1);
}

void TestFMServer::clickLoadsEntry_data()
{
    QTest::addColumn<int>("row");
    // Replaces the sys_ID of entry 2; an invalid value removes entry 2 altogether.
    QTest::addColumn<QVariant>("sysId"); // of the second entry; invalid: entry missing
    QTest::addColumn<int>("currentId");
    QTest::addColumn<QStringList>("fields"); // BSERVERIP, BPORT, BFIRMA, BFIL, BNAMESPACE
    QTest::addColumn<bool>("fehler");

    const QStringList design{"127.0.0.1", "1973", "1", "0", "QUARNO"};
    const QStringList zweiter{"10.0.0.2", "1974", "4", "2", "LAGER"};
    // Row 0 loads entry 1, whatever is set for entry 2.
    QTest::newRow("first row") << 0 << QVariant(2) << 1
                               << QStringList{"10.0.0.1", "1972", "1", "0", "QUARNO"} << false;
    QTest::newRow("second row") << 1 << QVariant(2) << 2 << zweiter << false;
    // The text "7" is accepted as the number 7.
    QTest::newRow("id as text") << 1 << QVariant("7") << 7 << zweiter << false;
    QTest::newRow("id 255") << 1 << QVariant(255) << 255 << zweiter << false;
    // 256 and -1 lie outside the quint8 range. They are refused with a box and CurrentId stays
    // 255, while the fields still show entry 2's data.
    QTest::newRow("id above 255") << 1 << QVariant(256) << 255 << zweiter << true;
    QTest::newRow("negative id") << 1 << QVariant(-1) << 255 << zweiter << true;
    // Without the entry nothing is loaded, so the fields keep their design values and an error box
    // is shown.
    QTest::newRow("entry missing") << 1 << QVariant() << 255 << design << true;
}

void TestFMServer::clickLoadsEntry()
{
    QFETCH(int, row);
    QFETCH(QVariant, sysId);
    QFETCH(int, currentId);
    QFETCH(QStringList, fields);
    QFETCH(bool, fehler);

    SignOnFixture f;
    const QString key = QStringLiteral("QN.KassaSW|2");
    // objects is keyed "class|id", the same form as the key above.
    if (sysId.isValid())
        f.session.server->objects[key][QStringLiteral("sys_ID")] = sysId;
    else
        f.session.server->objects.remove(key);
    FMServer* w = f.server();
    QVERIFY(zeigen(w));
    zeileKlicken(w, row);

    QCOMPARE(int(w->CurrentId), currentId);
    // kFelder and the fields column share the same order, so index i pairs each field with its
    // expected text.
    for (int i = 0; i < kFelder.size(); ++i)
        QCOMPARE(w->fieldText(kFelder.at(i)), fields.at(i));
    QCOMPARE(global.gVerbindungen, 0);
    const QStringList entries = f.trace("FMServer.ctList_Click");
    QCOMPARE(entries.first(), QStringLiteral("FMServer.ctList_Click;Start;;0"));
    if (fehler) {
        QCOMPARE(f.session.boxes.shown.size(), 1);
        QCOMPARE(f.session.boxes.shown.first().title, QStringLiteral("Caché Zugriffsfehler"));
        QVERIFY(f.session.boxes.shown.first().text.contains(
            "FMServer.ctList_Click Lade Verbindungsdaten"));
        QCOMPARE(entries.last(), QStringLiteral("FMServer.ctList_Click;Ende mit Fehler;;0"));
    } else {
        QVERIFY(f.session.boxes.shown.isEmpty());
        QCOMPARE(entries.last(), QStringLiteral("FMServer.ctList_Click;Ende;;0"));
    }
}

void TestFMServer::clickWithoutSelectionLeavesConnectionAlone()
{
    SignOnFixture f;
    FMServer* w = f.server();
    // Disconnects first, so a click that reconnected would show up as an extra connect attempt.
    VerbindungTrennen();
    const int attempts = f.session.server->connectAttempts;
    // Called directly with no row selected. The handler logs Start and Ende only, loads nothing
    // and does not connect.
    w->ctList_Click();
    QCOMPARE(f.session.server->connectAttempts, attempts);
    QVERIFY(!f.session.server->connected);
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(w->CurrentId, quint8(255));
    QCOMPARE(f.trace("FMServer.ctList_Click"),
             (QStringList{"FMServer.ctList_Click;Start;;0", "FMServer.ctList_Click;Ende;;0"}));
}

void TestFMServer::popupOnRightButton()
{
    SignOnFixture f;
    FMServer* w = f.server();
    QVERIFY(zeigen(w));
    QMenu* menu = findChildOrFail<QMenu>(w, "HRechts");
    QWidget* viewport = liste(w)->view()->viewport();

    // The left button loads, the right one only offers the pop-up.
    zeileKlicken(w, 1);
    QVERIFY(!menu->isVisible());
    QCOMPARE(w->CurrentId, quint8(2));

    // The right press on row 0 opens the menu but loads nothing, so CurrentId stays 2 and the menu
    // item stores entry 2.
    QTest::mousePress(viewport, Qt::RightButton, {}, zeilenMitte(w, 0));
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseRelease(viewport, Qt::RightButton, {}, zeilenMitte(w, 0));
    QCOMPARE(w->CurrentId, quint8(2));
    menu->actions().first()->trigger();
    menu->close();

    QCOMPARE(f.setting("ServerObjekt"), QStringLiteral("2"));
    // mid(2) skips the two entries logged by the press of the earlier left click, which also
    // passes through the mouse-down handler.
    QCOMPARE(
        f.trace("FMServer.ctList_MouseDown").mid(2),
        (QStringList{"FMServer.ctList_MouseDown;Start;;0", "FMServer.ctList_MouseDown;Ende;;0"}));
    QStringList menuEntries = f.trace("FMServer.mRechts_Click") + f.trace("FMServer.Sichern");
    QCOMPARE(menuEntries,
             (QStringList{"FMServer.mRechts_Click;Start;0;0", "FMServer.mRechts_Click;Ende;;0",
                          "FMServer.Sichern;Start;;0", "FMServer.Sichern;Ende;;0"}));
    // Sichern runs between the two entries of the pop-up handler.
    const QStringList all = f.trace();
    // Sichern ends before mRechts_Click does, which shows the save runs inside the handler.
    QVERIFY(all.indexOf("FMServer.Sichern;Ende;;0") <
            all.indexOf("FMServer.mRechts_Click;Ende;;0"));
}

void TestFMServer::keyboardOnly_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

// Without a mouse: the fields follow the entry chosen with the arrow keys, and
// the menu key or Shift+F10 offers "Eintrag als Standard" for it.
void TestFMServer::keyboardOnly()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    SignOnFixture f;
    FMServer* w = f.server();
    QVERIFY(zeigen(w));
    QTableView* view = liste(w)->view();
    view->setFocus();
    // The first Down selects row 0 and the second moves to row 1, as selectedIndex 1 confirms.
    // Each change of selection loads its entry.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(liste(w)->selectedIndex(), 1);
    QCOMPARE(w->CurrentId, quint8(2));
    QCOMPARE(w->fieldText("BFIRMA"), QStringLiteral("4"));
    QCOMPARE(w->fieldText("BNAMESPACE"), QStringLiteral("LAGER"));
    // Up goes back to row 0 and reloads entry 1, so the fields follow the keyboard as well as
    // clicks.
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(w->CurrentId, quint8(1));
    QCOMPARE(w->fieldText("BSERVERIP"), QStringLiteral("10.0.0.1"));

    QMenu* menu = findChildOrFail<QMenu>(w, "HRechts");
    // The key and modifiers come out of int columns and are cast back here.
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menu->isVisible());
    menu->actions().first()->trigger();
    menu->close();
    // Entry 1, chosen by the keys, is stored with its company 1.
    QCOMPARE(f.setting("ServerObjekt"), QStringLiteral("1"));
    QCOMPARE(f.setting("Firma"), QStringLiteral("1"));
    QVERIFY(f.session.boxes.shown.isEmpty());
}

void TestFMServer::popupOtherIndexIsProgrammingError()
{
    SignOnFixture f;
    FMServer* w = f.server();
    // Index 1 is no known menu item. The handler logs "Programmierter Fehler Case" with the index,
    // skips Sichern and leaves the profile empty.
    w->mRechts_Click(1);
    QCOMPARE(f.trace("FMServer.mRechts_Click"),
             (QStringList{"FMServer.mRechts_Click;Start;1;0",
                          "FMServer.mRechts_Click;Programmierter Fehler Case;1;0",
                          "FMServer.mRechts_Click;Ende;;0"}));
    QVERIFY(f.trace("FMServer.Sichern").isEmpty());
    // The profile has no ServerObjekt key at all, so the read gives an empty string.
    QCOMPARE(f.setting("ServerObjekt"), QString());
}

void TestFMServer::sichernWritesProfile_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected"); // the six values in their order
    // With no row clicked, Sichern writes CurrentId 255 and the design values of the fields.
    QTest::newRow("nothing loaded")
        << -1 << QStringList{"255", "1", "0", "127.0.0.1", "1973", "QUARNO"};
    QTest::newRow("second entry loaded")
        << 1 << QStringList{"2", "4", "2", "10.0.0.2", "1974", "LAGER"};
}

void TestFMServer::sichernWritesProfile()
{
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    SignOnFixture f;
    FMServer* w = f.server();
    // Set beforehand so the test can see that saving a default clears the sign-on window's flag.
    f.pass()->KeinDefaultEintrag = true;
    if (row >= 0) {
        QVERIFY(zeigen(w));
        zeileKlicken(w, row);
    }
    // The profile name is empty before the save and "Login" after it.
    QVERIFY(global.gProfil.isEmpty());
    w->mRechts_Click(0);

    QCOMPARE(global.gProfil, QStringLiteral("Login"));
    QVERIFY(!f.pass()->KeinDefaultEintrag);
    const QStringList keys{"ServerObjekt", "Firma", "Filiale", "Server", "Port", "Namespace"};
    const QMap<QString, QString> plain = loginAbschnitt(f.settingsText());
    // Exactly the six keys are written to [Login], and nothing else.
    QCOMPARE(plain.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(plain.value(keys.at(i)), expected.at(i));
    QCOMPARE(f.trace("FMServer.Sichern"),
             (QStringList{"FMServer.Sichern;Start;;0", "FMServer.Sichern;Ende;;0"}));
}

void TestFMServer::allowEditing_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestFMServer::allowEditing()
{
    QFETCH(bool, yes);
    SignOnFixture f;
    FMServer* w = f.server();
    // The answer the recorded Yes/No box will return.
    f.session.boxes.answers << (yes ? Msg::Answer::Yes : Msg::Answer::No);
    QPushButton* edit = knopf(w, "BUEdit");
    edit->click();

    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(box.text, QStringLiteral("Änderungen erlauben?"));
    QCOMPARE(box.icon, Msg::Icon::None);
    QCOMPARE(box.buttons, Msg::Buttons::YesNo);
    // A checked "Ändern" means locked. Yes unchecks it and opens the five fields, while No keeps
    // every field locked.
    QCOMPARE(edit->isChecked(), !yes);
    for (const QString& name : kFelder) {
        QLineEdit* field = findChildOrFail<QLineEdit>(w, name);
        QVERIFY2(yes ? offen(field) : gesperrt(field), qPrintable(name));
    }
    // BWJ stays disabled whichever answer is given.
    QVERIFY(!findChildOrFail<QLineEdit>(w, "BWJ")->isEnabled());
    QCOMPARE(f.trace("FMServer.BUEdit_Click"),
             (QStringList{"FMServer.BUEdit_Click;Start;;0", "FMServer.BUEdit_Click;Ende;;0"}));
}

// An entry whose company, branch or port is no number, or whose namespace has
// other characters, is refused with a message naming the field: nothing is
// saved, nothing is taken over, and editing goes on.
void TestFMServer::editRefusesValuesOfAnotherForm_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    QTest::newRow("company with a letter") << "BFIRMA"
                                           << "1a"
                                           << "Firma";
    QTest::newRow("empty company") << "BFIRMA"
                                   << ""
                                   << "Firma";
    QTest::newRow("company with a command") << "BFIRMA"
                                            << "1,PERSONAL=\"X\""
                                            << "Firma";
    QTest::newRow("branch not a number") << "BFIL"
                                         << "-1"
                                         << "Filiale";
    QTest::newRow("port out of range") << "BPORT"
                                       << "70000"
                                       << "Port";
    QTest::newRow("namespace with a blank") << "BNAMESPACE"
                                            << "QU ARNO"
                                            << "Namespace";
}

void TestFMServer::editRefusesValuesOfAnotherForm()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, named);
    SignOnFixture f;
    profilSchreiben(f, {{"ServerObjekt", "1"}});
    FMServer* w = f.server();
    QVERIFY(zeigen(w));
    // Loads entry 1 into the fields before editing starts.
    zeileKlicken(w, 0);
    QPushButton* edit = knopf(w, "BUEdit");
    f.session.boxes.answers << Msg::Answer::Yes;
    // The first click, answered Yes, opens the fields for editing.
    edit->click();
    findChildOrFail<QLineEdit>(w, field)->setText(value);
    const QString firmaVorher = global.gFirma;
    // The second click ends editing. The bad value is refused before any save question, so only a
    // warning box follows, two boxes in all.
    edit->click();

    QCOMPARE(f.session.boxes.shown.size(), 2);
    const MessageBoxRequest box = f.session.boxes.shown.at(1);
    QCOMPARE(box.icon, Msg::Icon::Warning);
    // The message starts with the field's name, a colon and the value in quotes, for example
    // Firma: "1a".
    QVERIFY2(box.text.startsWith(named + ": \"" + value + "\""), qPrintable(box.text));
    QVERIFY(f.session.server->saved.isEmpty());
    QCOMPARE(global.gFirma, firmaVorher);
    // "Ändern" still unchecked, the field still enabled and the bad text kept, so the user can
    // correct it.
    QVERIFY(!edit->isChecked()); // still editing
    QVERIFY(findChildOrFail<QLineEdit>(w, field)->isEnabled());
    QCOMPARE(w->fieldText(field), value);
    QCOMPARE(global.gVerbindungen, 0);
}

void TestFMServer::saveEdited_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("fehler");
    QTest::addColumn<bool>("angemeldet");
    QTest::newRow("No keeps the texts unsaved") << 1 << false << false << true;
    QTest::newRow("Yes saves on the default server") << 1 << true << false << true;
    // Row -1 clicks no row; this row expects the save to end in an access error box.
    QTest::newRow("failing save") << -1 << true << true << true;
    QTest::newRow("before the sign-on") << 1 << true << false << false;
}

// Before a sign-on the server changes none of its list: "Ändern" says so and
// changes nothing; the texts typed stay in the fields for the sign-on.
void TestFMServer::saveEdited()
{
    QFETCH(int, row);
    QFETCH(bool, save);
    QFETCH(bool, fehler);
    QFETCH(bool, angemeldet);

    SignOnFixture f;
    // Both the session flag and the fake server are set, so the window and the server agree on
    // whether a sign-on happened.
    global.gAngemeldet = angemeldet;
    f.session.server->signedOn = angemeldet;
    profilSchreiben(f, {{"ServerObjekt", "1"},
                        {"Server", "192.168.1.9"},
                        {"Port", "1973"},
                        {"Namespace", "QUARNO"},
                        {"Firma", "1"},
                        {"Filiale", "0"}});
    FMServer* w = f.server();
    QVERIFY(zeigen(w));
    if (row >= 0)
        zeileKlicken(w, row);
    QPushButton* edit = knopf(w, "BUEdit");
    f.session.boxes.answers << Msg::Answer::Yes;
    edit->click();
    QVERIFY(!edit->isChecked());
    findChildOrFail<QLineEdit>(w, "BSERVERIP")->setText("10.0.0.22");
    findChildOrFail<QLineEdit>(w, "BPORT")->setText("1980");
    // The count is taken here so that only the connects made by the second click are examined.
    const int connectsBefore = f.session.server->connectStrings.size();
    f.session.boxes.answers << (save ? Msg::Answer::Yes : Msg::Answer::No);
    edit->click();

    // Before a sign-on there is only an Ok box. Editing ends with all fields locked and the typed
    // text kept, and nothing is saved or connected.
    if (!angemeldet) {
        QCOMPARE(f.session.boxes.shown.size(), 2);
        const MessageBoxRequest box = f.session.boxes.shown.at(1);
        QCOMPARE(box.title, QStringLiteral("Anmeldung an Caché"));
        QCOMPARE(box.buttons, Msg::Buttons::Ok);
        QVERIFY2(box.text.startsWith("Die Serverliste kann erst nach der Anmeldung geändert "
                                     "werden"),
                 qPrintable(box.text));
        QVERIFY(edit->isChecked());
        for (const QString& name : kFelder)
            QVERIFY2(gesperrt(findChildOrFail<QLineEdit>(w, name)), qPrintable(name));
        QCOMPARE(w->fieldText("BSERVERIP"), QStringLiteral("10.0.0.22"));
        // Nothing saved, nothing connected, the session as it was.
        QVERIFY(f.session.server->saved.isEmpty());
        QCOMPARE(f.session.server->connectStrings.size(), connectsBefore);
        // Still the design IP, the session's value before the test.
        QCOMPARE(global.gServerIP, QStringLiteral("127.0.0.1")); // as it was
        QCOMPARE(global.gVerbindungen, 0);
        QCOMPARE(f.trace("FMServer.BUEdit_Click").last(),
                 QStringLiteral("FMServer.BUEdit_Click;Ende;;0"));
        return;
    }
    const MessageBoxRequest frage = f.session.boxes.shown.at(1);
    QCOMPARE(frage.title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(
        frage.text,
        QStringLiteral("Änderungen sichern?\r\nDer Eintrag wird am Standardserver gespeichert"));
    QCOMPARE(frage.icon, Msg::Icon::None);
    QCOMPARE(frage.buttons, Msg::Buttons::YesNo);

    // After either answer editing ends: "Ändern" is checked again, the fields are locked and the
    // typed texts remain.
    QVERIFY(edit->isChecked());
    for (const QString& name : kFelder)
        QVERIFY2(gesperrt(findChildOrFail<QLineEdit>(w, name)), qPrintable(name));
    QCOMPARE(w->fieldText("BSERVERIP"), QStringLiteral("10.0.0.22"));
    QCOMPARE(w->fieldText("BPORT"), QStringLiteral("1980"));
    QCOMPARE(global.gVerbindungen, 0);
    const QStringList entries = f.trace("FMServer.BUEdit_Click");

    if (!save) {
        QCOMPARE(f.session.boxes.shown.size(), 2);
        QVERIFY(f.session.server->saved.isEmpty());
        QCOMPARE(global.gServerIP, QStringLiteral("127.0.0.1")); // as it was
        QCOMPARE(entries.last(), QStringLiteral("FMServer.BUEdit_Click;Ende;;0"));
        return;
    }
    // The save connects to the default server of the profile.
    const QStringList connects = f.session.server->connectStrings.mid(connectsBefore);
    QVERIFY(!connects.isEmpty());
    QCOMPARE(connects.first(), QStringLiteral("cn_iptcp:192.168.1.9[1973]:QUARNO"));
    if (fehler) {
        QCOMPARE(f.session.boxes.shown.size(), 3);
        QCOMPARE(f.session.boxes.shown.at(2).title, QStringLiteral("Caché Zugriffsfehler"));
        QVERIFY(f.session.boxes.shown.at(2).text.contains(
            "FMServer.BUEdit_Click Sichern Verbindungsdaten"));
        QVERIFY(f.session.server->saved.isEmpty());
        // The session keeps the default server's data, not the edited fields.
        QCOMPARE(global.gServerIP, QStringLiteral("192.168.1.9"));
        QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:192.168.1.9[1973]:QUARNO"));
        QCOMPARE(entries.last(), QStringLiteral("FMServer.BUEdit_Click;Ende mit Fehler;;0"));
        return;
    }
    QCOMPARE(f.session.boxes.shown.size(), 2);
    // Row 1's entry is stored with the edited ip and port. Its company 4, branch 2 and namespace
    // LAGER are unchanged from the load.
    QCOMPARE(f.session.server->saved, QStringList{"QN.KassaSW|2"});
    const QVariantMap stored = f.session.server->objects.value("QN.KassaSW|2");
    QCOMPARE(stored.value("ip").toString(), QStringLiteral("10.0.0.22"));
    QCOMPARE(stored.value("PORT").toString(), QStringLiteral("1980"));
    QCOMPARE(stored.value("Firma").toString(), QStringLiteral("4"));
    QCOMPARE(stored.value("FIL").toString(), QStringLiteral("2"));
    QCOMPARE(stored.value("NAMESPACE").toString(), QStringLiteral("LAGER"));
    // Type is written back as a short 0, the same form kassaEintrag stores.
    QCOMPARE(stored.value("Type").typeId(), int(QMetaType::Short));
    QCOMPARE(stored.value("Type").toInt(), 0);
    // From now on the session uses the edited data.
    QCOMPARE(global.gServerIP, QStringLiteral("10.0.0.22"));
    QCOMPARE(global.gPort, QStringLiteral("1980"));
    QCOMPARE(global.gServerObjekt, QStringLiteral("2"));
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:10.0.0.22[1980]:LAGER"));
    // One Start/Ende pair for each of the two clicks on "Ändern".
    QCOMPARE(entries,
             (QStringList{"FMServer.BUEdit_Click;Start;;0", "FMServer.BUEdit_Click;Ende;;0",
                          "FMServer.BUEdit_Click;Start;;0", "FMServer.BUEdit_Click;Ende;;0"}));
}

void TestFMServer::lockDropsIdleConnection()
{
    SignOnFixture f;
    FMServer* w = f.server();
    QVERIFY(f.session.server->connected);
    QVERIFY(w->lockEnabled());

    // The fixture's clock drives the timer. At 59999 ms the connection is still open; the next
    // millisecond fires Lock_Timer, which drops the connection and turns the lock off.
    f.session.clock.advance(59999);
    QVERIFY(f.session.server->connected);
    f.session.clock.advance(1);
    QVERIFY(!f.session.server->connected);
    QVERIFY(!w->lockEnabled());
    QCOMPARE(f.trace("FMServer.Lock_Timer"), QStringList{"FMServer.Lock_Timer;Start/Ende;;0"});

    // A use in between holds the timer off; it counts again from the release.
    VerbindungOeffnen(false, false);
    QVERIFY(f.session.server->connected);
    f.session.clock.advance(120000);
    QVERIFY(f.session.server->connected);
    // The release restarts the count: 59000 ms later the connection is still open, and 1000 ms
    // more makes 60000 and drops it, with a second Lock_Timer entry.
    VerbindungFreigeben(false);
    f.session.clock.advance(59000);
    QVERIFY(f.session.server->connected);
    f.session.clock.advance(1000);
    QVERIFY(!f.session.server->connected);
    QCOMPARE(f.trace("FMServer.Lock_Timer").size(), 2);
}

void TestFMServer::enterAndEscGoBack_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestFMServer::enterAndEscGoBack()
{
    QFETCH(int, key);
    SignOnFixture f;
    FMServer* w = f.server();
    QPushButton* edit = knopf(w, "BUEdit");
    // The focus is on "Ändern": Enter still goes to "Zurück".
    ModalDriver taste([edit, key] {
        QTest::keyClick(edit, Qt::Key(key));
        return true;
    });
    w->showModal();
    QVERIFY(!taste.expired());
    QVERIFY(!w->isVisible());
    QVERIFY(edit->isChecked());
    QVERIFY(f.session.boxes.shown.isEmpty());
    // Only hidden: the registry still holds the same window.
    QCOMPARE(WindowRegistry::instance().loaded("FMServer"), w);
}

void TestFMServer::closeBoxDiscardsWindow()
{
    SignOnFixture f;
    // A QPointer so the test can see the window being deleted.
    QPointer<FMServer> w = f.server();
    QVERIFY(zeigen(w));
    zeileKlicken(w, 1);
    QCOMPARE(w->CurrentId, quint8(2));

    QCloseEvent closeBox;
    // Marked spontaneous so the event counts as coming from the window system, like a click on the
    // close box, rather than from a close() call.
    QSpontaneKeyEvent::setSpontaneous(&closeBox);
    QApplication::instance()->notify(w, &closeBox);
    QVERIFY(!w->isVisible());
    QVERIFY(!WindowRegistry::instance().loaded("FMServer"));
    // Runs the deletion the close scheduled, after which the pointer is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());

    // The registry builds a fresh window: CurrentId back to 255, design values in the fields, and
    // the list loaded by a second query call.
    FMServer* neu = f.server();
    QCOMPARE(neu->CurrentId, quint8(255));
    QCOMPARE(neu->fieldText("BFIRMA"), QStringLiteral("1"));
    QCOMPARE(liste(neu)->rowCount(), 2);
    QCOMPARE(f.session.server->queryCalls.size(), 2);
}

QTEST_MAIN(TestFMServer)
#include "tst_fmserver.moc"
