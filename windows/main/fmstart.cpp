/*
 * Main window for assigning trucks to documents: the left list (ctList1) shows documents read by
 * date, type and state, the right list (ctList2) the company's trucks. A double-click, Enter or a
 * drag puts the selected truck on the selected document; a non-empty row tag on the document marks
 * the row as unsaved, and "Speichern" sends the marked rows and clears their tags. m_lkwGelesen
 * holds, per document row, the truck key as last read or saved. Form_Load must run after
 * construction: it signs on, repeating until that succeeds, then fills title, date and truck list.
 * Every handler runs under HandlerErrors and, through mitAnmeldung, turns a lost sign-on into a
 * new sign-on prompt.
 */
#include "fmstart.h"

#include "belegliste.h"

#include "anmeldung.h"
#include "dberror.h"
#include "global.h"
#include "ignoreerrors.h"
#include "registrywindowaccess.h"
#include "verbindung.h"

#include "clock.h"
#include "datebox.h"
#include "handlererrors.h"
#include "listgrid.h"
#include "messageboxes.h"
#include "processend.h"
#include "textkonvert.h"
#include "twips.h"

#include <classnames.h>
#include <messages.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <QScopeGuard>
#include <stdexcept>

namespace
{
// Server class used for the truck query, the document reads and the saving.
const QString kAuftragLkw = Wire::Class::AuftragLkw;

QPushButton* knopf(QWidget* flaeche, const char* name, const QString& text, QRect twips)
{
    auto* b = new QPushButton(text, flaeche);
    b->setObjectName(QString::fromLatin1(name));
    // Enter on a button that has the focus presses that button.
    b->setAutoDefault(true);
    setTwipsGeometry(b, twips.x(), twips.y(), twips.width(), twips.height());
    return b;
}
} // namespace

// An empty sign-on function falls back to user_anmeld.
FMStart::FMStart(Anmeldung anmelden, QWidget* parent)
    : QMainWindow(parent), m_anmelden(anmelden ? std::move(anmelden) : Anmeldung(user_anmeld))
{
    setObjectName(QStringLiteral("FMStart"));
    setWindowTitle(kProgrammTitel);
    steuerelementeAnlegen();
    menueAnlegen();
    signaleVerbinden();

    // The default printer and file choices ask the user; both can be replaced through
    // setDruckerWahl and setDateiWahl, and drucken and exportieren do nothing when the choice
    // returns false or an empty name.
    m_druckerWahl = [this](QPrinter& drucker) {
        QPrintDialog dialog(&drucker, this);
        dialog.setWindowTitle(QStringLiteral("Drucken"));
        return dialog.exec() == QDialog::Accepted;
    };
    m_dateiWahl = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exportieren"),
                                            QStringLiteral("belege.csv"),
                                            QStringLiteral("CSV-Dateien (*.csv)"));
    };
}

void FMStart::steuerelementeAnlegen()
{
    auto* flaeche = new QWidget(this);
    flaeche->setObjectName(QStringLiteral("flaeche"));
    setCentralWidget(flaeche);
    // No layout: the controls keep their places and sizes when the window is resized.
    const auto platz = [](QWidget* w, const char* name, int links, int oben, int breite,
                          int hoehe) {
        w->setObjectName(QString::fromLatin1(name));
        setTwipsGeometry(w, links, oben, breite, hoehe);
    };

    Label1 = new QLabel(QStringLiteral("ab Datum:"), flaeche);
    platz(Label1, "Label1", 360, 240, 855, 255);
    datumab = new DateBox(flaeche);
    platz(datumab, "datumab", 1320, 240, 1695, 300);
    chzug = new QCheckBox(QStringLiteral("nur nicht zugeordnete"), flaeche);
    platz(chzug, "chzug", 3360, 240, 1935, 255);
    busuch = knopf(flaeche, "busuch", QStringLiteral("Suchen"), {5520, 240, 1095, 375});
    busuch->setDefault(true);
    Label2 = new QLabel(QStringLiteral("Belegarten:"), flaeche);
    platz(Label2, "Label2", 360, 720, 975, 255);
    belegart = new QLineEdit(QStringLiteral("BV,SR,LS"), flaeche);
    platz(belegart, "belegart", 1320, 720, 1695, 300);

    ctList1 = new ListGrid(flaeche);
    platz(ctList1, "ctList1", 360, 1320, 6015, 5415);
    ctList1->setColumns({QStringLiteral("Beleg"), QStringLiteral("Datum"), QStringLiteral("LKW")},
                        {100, 75, 150});
    ctList2 = new ListGrid(flaeche);
    platz(ctList2, "ctList2", 7080, 120, 3735, 6615);
    ctList2->setColumns({QStringLiteral("LKW")}, {200});
    ctList2->setToolTip(QStringLiteral("Zuordnung mit Doppelclick"));
    // A truck dragged onto a document is assigned as by a double-click.
    ctList2->setDragRows(true);
    ctList1->setDropRows(true);
    // Puts the empty first row that stays on top of the truck list; truck rows therefore start at
    // index 1.
    lkwListeLeeren();

    BUDruck = knopf(flaeche, "BUDruck", QStringLiteral("Drucken"), {3600, 7080, 1095, 375});
    BUSpeich = knopf(flaeche, "BUSpeich", QStringLiteral("Speichern"), {7200, 7080, 1095, 375});
    BUAusstieg = knopf(flaeche, "BUAusstieg", QStringLiteral("Ausstieg"), {8640, 7080, 1095, 375});
    // Rows with unsaved assignments show in bold with a marker before the
    // truck; their number stands in the free room left of "Speichern".
    ctList1->setMarker(2, QStringLiteral("* "));
    Ungespeichert = new QLabel(flaeche);
    platz(Ungespeichert, "Ungespeichert", 4800, 7140, 2280, 255);
    Ungespeichert->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The find field (Ctrl+F) in the free room right of the document types;
    // it filters nothing, it only moves the selection.
    Suchfeld = new QLineEdit(flaeche);
    platz(Suchfeld, "Suchfeld", 3360, 720, 1935, 300);
    Suchfeld->setPlaceholderText(QStringLiteral("Beleg finden"));
    Suchfeld->hide();
    // Lets letters and digits typed on the document list reach eventFilter, which jumps to a
    // matching document.
    ctList1->view()->installEventFilter(this);

    const QList<QWidget*> reihenfolge{datumab, chzug,   belegart, busuch,    ctList1,
                                      ctList2, BUDruck, BUSpeich, BUAusstieg};
    // Each widget follows the one before it, from the date field to "Ausstieg".
    for (qsizetype i = 1; i < reihenfolge.size(); ++i)
        setTabOrder(reihenfolge.at(i - 1), reihenfolge.at(i));

    // busuch_Click only enables the timer; Timer1_Timer disables it first, so the read runs once
    // from the event loop after the click has returned.
    Timer1 = Clock::instance().createTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    Timer1->setEnabled(false);

    const QSize innen = twipsSize(flaeche, 10950, 7650);
    // A first size including the menu bar; Form_Load corrects it once the real menu bar height is
    // known.
    resize(innen.width(), innen.height() + menuBar()->sizeHint().height());
}

void FMStart::menueAnlegen()
{
    QMenu* datei = menuBar()->addMenu(QStringLiteral("&Datei"));
    datei->setObjectName(QStringLiteral("Datei"));
    mLogin = datei->addAction(QStringLiteral("&Login"));
    mLogin->setObjectName(QStringLiteral("mLogin"));
    mExport = datei->addAction(QStringLiteral("&Exportieren ..."));
    mExport->setObjectName(QStringLiteral("mExport"));
    datei->addSeparator()->setObjectName(QStringLiteral("nil"));
    Beenden = datei->addAction(QStringLiteral("&Beenden"));
    Beenden->setObjectName(QStringLiteral("Beenden"));

    QMenu* hilfe = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    hilfe->setObjectName(QStringLiteral("Hilfe"));
    HilfeUeber = hilfe->addAction(QStringLiteral("Hilfe &über ..."));
    HilfeUeber->setObjectName(QStringLiteral("HilfeUeber"));
    HilfeUeber->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 works while the window has the focus, wherever it is.
    HilfeUeber->setShortcutContext(Qt::WindowShortcut);
    addAction(HilfeUeber);

    mBeleg = new QMenu(this);
    mBeleg->setObjectName(QStringLiteral("mBeleg"));
    mVerlauf = mBeleg->addAction(QStringLiteral("Verlauf ..."));
    mVerlauf->setObjectName(QStringLiteral("mVerlauf"));

    // Not in the menu: Ctrl+F opens the find field, F3 goes to the next match.
    mFinden = new QAction(QStringLiteral("Finden"), this);
    mFinden->setObjectName(QStringLiteral("mFinden"));
    mFinden->setShortcut(QKeySequence::Find);
    mFinden->setShortcutContext(Qt::WindowShortcut);
    addAction(mFinden);
    mWeiterFinden = new QAction(QStringLiteral("Weiter finden"), this);
    mWeiterFinden->setObjectName(QStringLiteral("mWeiterFinden"));
    mWeiterFinden->setShortcut(QKeySequence(Qt::Key_F3));
    mWeiterFinden->setShortcutContext(Qt::WindowShortcut);
    addAction(mWeiterFinden);
    // Escape belongs to the find field with a widget shortcut, so it closes the field only while
    // the field has the focus.
    auto* findenZu = new QAction(Suchfeld);
    findenZu->setObjectName(QStringLiteral("mFindenZu"));
    findenZu->setShortcut(QKeySequence(Qt::Key_Escape));
    findenZu->setShortcutContext(Qt::WidgetShortcut);
    Suchfeld->addAction(findenZu);
}

void FMStart::signaleVerbinden()
{
    // An error that leaves a handler is shown by the top-level handler, naming
    // what failed; the program goes on with the rows as they are.
    const auto an = [this](auto* sender, auto signal, const char* vorgang,
                           void (FMStart::*handler)()) {
        connect(sender, signal, this,
                HandlerErrors::slot(QString::fromUtf8(vorgang), [this, handler] {
                    mitAnmeldung([this, handler] { (this->*handler)(); });
                }));
    };
    an(busuch, &QPushButton::clicked, "Das Suchen", &FMStart::busuch_Click);
    an(Timer1, &ClockTimer::timeout, "Das Suchen der Belege", &FMStart::Timer1_Timer);
    an(ctList2, &ListGrid::rowDoubleClicked, "Die Zuordnung", &FMStart::ctList2_DblClick);
    // Enter on a truck assigns it, so a column of documents can be worked
    // through from the keyboard.
    an(ctList2, &ListGrid::rowActivated, "Die Zuordnung", &FMStart::ctList2_DblClick);
    // The drop handler needs no server, so it runs only under HandlerErrors.
    connect(ctList1, &ListGrid::rowDropped, this,
            [this](int beleg, const QString& quelle, int lkw) {
                HandlerErrors::run(QStringLiteral("Die Zuordnung"),
                                   [&] { lkwAbgelegt(beleg, quelle, lkw); });
            });
    an(BUSpeich, &QPushButton::clicked, "Das Speichern der Zuordnungen", &FMStart::BUSpeich_Click);
    an(BUDruck, &QPushButton::clicked, "Das Drucken der Liste", &FMStart::BUDruck_Click);
    an(BUAusstieg, &QPushButton::clicked, "Das Beenden", &FMStart::Beenden_Click);
    an(Beenden, &QAction::triggered, "Das Beenden", &FMStart::Beenden_Click);
    an(mLogin, &QAction::triggered, "Das Öffnen der Anmeldung", &FMStart::mLogin_Click);
    an(mExport, &QAction::triggered, "Das Exportieren der Liste", &FMStart::exportieren);
    an(mVerlauf, &QAction::triggered, "Das Lesen des Verlaufs", &FMStart::verlaufZeigen);
    connect(ctList1, &ListGrid::mouseDown, this, [this](Qt::MouseButton taste, QPoint wo) {
        HandlerErrors::run(QStringLiteral("Das Öffnen des Menüs"),
                           [&] { ctList1_MouseDown(taste, wo); });
    });
    // The menu key and Shift+F10 open it over the selected document.
    connect(ctList1, &ListGrid::menuKeyPressed, this, [this](QPoint wo) {
        HandlerErrors::run(QStringLiteral("Das Öffnen des Menüs"), [&] {
            if (ctList1->selectedIndex() >= 0)
                mBeleg->popup(wo);
        });
    });
    an(HilfeUeber, &QAction::triggered, "Das Öffnen der Info", &FMStart::HilfeUeber_Click);
    an(mFinden, &QAction::triggered, "Das Finden des Belegs", &FMStart::findenOeffnen);
    an(mWeiterFinden, &QAction::triggered, "Das Finden des Belegs", &FMStart::weiterFinden);
    an(Suchfeld, &QLineEdit::returnPressed, "Das Finden des Belegs", &FMStart::weiterFinden);
    an(Suchfeld, &QLineEdit::textEdited, "Das Finden des Belegs", &FMStart::suchtextGeaendert);
    // Finds the Escape action by its name, so menueAnlegen must run before this, as the
    // constructor does.
    an(Suchfeld->findChild<QAction*>(QStringLiteral("mFindenZu")), &QAction::triggered,
       "Das Finden des Belegs", &FMStart::findenSchliessen);
}

void FMStart::setDruckerWahl(DruckerWahl wahl)
{
    m_druckerWahl = std::move(wahl);
}

void FMStart::setDateiWahl(DateiWahl wahl)
{
    m_dateiWahl = std::move(wahl);
}

void FMStart::Form_Load()
{
    // Repeats until m_anmelden returns true; the server error flag is reset before each attempt.
    for (;;) {
        global.gAnmeldServerFehler = false;
        bool angemeldet = false;
        if (!HandlerErrors::run(QStringLiteral("Die Anmeldung"),
                                [&] { angemeldet = m_anmelden(); })) {
            // The next attempt shows the sign-on window, where the user can
            // correct the data or leave the program.
            global.gAnmeldFehler = true;
        }
        if (angemeldet)
            break;
    }
    titelSetzen();
    const QDate heute = Clock::instance().now().date();
    // Sets the first day of the current month: month 3 gives "01.03." followed by the four-digit
    // year.
    datumab->setText(QStringLiteral("01.%1.%2")
                         .arg(heute.month(), 2, 10, QLatin1Char('0'))
                         .arg(heute.year(), 4, 10, QLatin1Char('0')));
    chzug->setChecked(true);
    lkwListeLesen();

    // The client area gets its size once the menu bar's height is known.
    ensurePolished();
    layout()->activate();
    // Adds the difference between the wanted client size and the current central widget size, so
    // the menu bar's actual height is included.
    resize(size() + twipsSize(centralWidget(), 10950, 7650) - centralWidget()->size());
    // Centred on the screen's available area when the window has a screen.
    if (const QScreen* s = screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));
    show();
}

void FMStart::titelSetzen()
{
    // Kept so neuAngemeldet can tell whether a later sign-on went to another target.
    m_ziel = anmeldeziel();
    setWindowTitle(QStringLiteral("QUARNO LKW-Zuordnung              Firma: ") + global.gFirma +
                   QStringLiteral("     Filiale: ") + global.gFiliale +
                   QStringLiteral("     Benutzer: ") +
                   StrPiece(global.gBenutzerInfo, QStringLiteral("|"), 2));
}

void FMStart::Form_Unload()
{
    VerbindungTrennen();
    // Once more, whatever state the connection is in; a second disconnect is harmless.
    ignoreErrors([] { factory().Disconnect(); });
    // The process ends with code 0 here.
    endProcess(0);
}

void FMStart::lkwListeLeeren()
{
    ctList2->clear();
    ctList2->addRow(QString());
    ctList2->setRowTag(0, Belegliste::kEntfernen);
}

void FMStart::lkwListeLesen()
{
    // Set first and cleared only after a complete read, so an exception or a lost sign-on leaves
    // it set and the next search reads the trucks again.
    m_lkwLesenFehlgeschlagen = true;
    HandlerErrors::run(QStringLiteral("Das Lesen der LKW-Liste"), [this] {
        mitAnmeldung([this] {
            lkw_par_lesen();
            m_lkwLesenFehlgeschlagen = false;
        });
    });
}

void FMStart::lkw_par_lesen()
{
    VerbindenAngemeldet();
    DbResultSetPtr abfrage = factory().OpenQuery(kAuftragLkw, Wire::Member::ParLkw);
    // Closes the query on every way out, also when reading throws.
    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(abfrage); });
    abfrage->Execute(QVariantList{global.gFirma});
    // Read completely before the list changes, so that a failing server leaves
    // the list as it was.
    QStringList texte;
    QStringList schluessel;
    while (abfrage->Next()) {
        // Column 2 gives the shown text, column 1 the key stored as row tag.
        texte.append(TextKonvert(abfrage->Column(2).toString(), QStringLiteral("QUARNO"), false));
        schluessel.append(abfrage->Column(1).toString());
    }
    lkwListeLeeren();
    ctList2->addRows(texte);
    for (qsizetype i = 0; i < schluessel.size(); ++i)
        ctList2->setRowTag(static_cast<int>(i) + 1, schluessel.at(i));
}

QString FMStart::anmeldeziel()
{
    // The namespace is upper-cased, so signing on to the same namespace in other letter case
    // counts as the same target.
    return QStringList{global.gServerIP, global.gPort, global.gNamespace.toUpper(), global.gFirma,
                       global.gFiliale}
        .join(QLatin1Char('|'));
}

void FMStart::neuAngemeldet()
{
    // Compared before titelSetzen overwrites m_ziel with the new target.
    const bool anderesZiel = anmeldeziel() != m_ziel;
    titelSetzen();
    if (!anderesZiel)
        return;
    // The lists belonged to the server, company and branch signed on before.
    ctList1->clear();
    m_lkwGelesen.clear();
    ungespeichertZeigen();
    lkwListeLeeren();
    lkwListeLesen();
}

// Only the not-signed-on error is caught; every other error, database or not, goes on to the
// caller.
void FMStart::mitAnmeldung(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const DbError& fehler) {
        if (fehler.number() != Wire::Error::NotSignedOn)
            throw;
        anmeldungUngueltig();
    }
}

void FMStart::anmeldungUngueltig()
{
    global.gAngemeldet = false;
    // The busy pointer is reset before the modal message so the user can act.
    setApplicationBusyPointer(false);
    messageBox(QStringLiteral("Anmeldung an Caché"),
               QStringLiteral("Die Anmeldung ist nicht mehr gültig: Der Server nimmt das Passwort "
                              "nicht mehr an (Benutzer gesperrt oder entfernt, Passwort "
                              "geändert).\r\nBitte melden Sie sich neu an. Nicht gespeicherte "
                              "Zuordnungen bleiben erhalten."),
               Msg::Icon::Warning);
    // Opens the sign-on window; the rows and their unsaved assignments stay as they are.
    mLogin_Click();
}

void FMStart::busuch_Click()
{
    Timer1->setEnabled(true);
}

void FMStart::Timer1_Timer()
{
    Timer1->setEnabled(false);
    // A server out of reach, or one that no longer takes the sign-on, is
    // told before anything is asked.
    VerbindenAngemeldet();
    // Asks only when unsaved assignments exist; answering No keeps the list and reads nothing.
    if (!verwerfenErlaubt(false))
        return;
    // Trucks whose last read failed are read now; failing again, that is
    // reported and the documents are read all the same.
    if (m_lkwLesenFehlgeschlagen)
        lkwListeLesen();
    listeLesen();
}

void FMStart::listeLesen()
{
    {
        setApplicationBusyPointer(true);
        ctList1->setMousePointer(Qt::WaitCursor);
        busuch->setEnabled(false);
        // Also when the refresh fails, so the window stays usable.
        const auto zeigerZurueck = qScopeGuard([this] {
            setApplicationBusyPointer(false);
            ctList1->setMousePointer(Qt::ArrowCursor);
            busuch->setEnabled(true);
        });

        Belegliste::Filter filter{global.gFirma, QString(), belegart->text(), chzug->isChecked()};
        const QString datumText = datumab->text();
        // An empty date field means no lower date bound; invalid text throws before anything is
        // read, so the list stays as it was.
        if (!datumText.trimmed().isEmpty()) {
            const QDate datum = datumab->value();
            if (!datum.isValid())
                throw std::runtime_error(
                    QStringLiteral("\"%1\" im Feld \"ab Datum\" ist kein gültiges Datum "
                                   "(TT.MM.JJJJ).")
                        .arg(datumText)
                        .toStdString());
            filter.vonDatum = datum;
        }

        VerbindenAngemeldet();
        DbObjectPtr lkw = factory().ClassObject(kAuftragLkw);
        const auto schliessen = qScopeGuard([&] { ObjektSchliessen(lkw); });

        // The list changes only once the server has delivered all rows: a
        // failing server leaves assignments not yet saved where they are.
        Belegliste::Gelesen gelesen = Belegliste::lesen(factory(), *lkw, filter);
        ctList1->clear();
        ctList1->addRows(gelesen.zeilen);
        m_lkwGelesen = std::move(gelesen.lkw);
        ungespeichertZeigen();
        ctList1->setFocus();
        ctList1->setSelectedIndex(0);
    }
    // Runs pending events once the guard has restored the pointer and re-enabled the button.
    QCoreApplication::processEvents();
}

void FMStart::ctList2_DblClick()
{
    zuordnen();
}

void FMStart::lkwAbgelegt(int beleg, const QString& quelle, int lkw)
{
    // Only rows dragged from the truck list with a valid row index are assigned; anything else is
    // ignored.
    if (quelle != ctList2->objectName() || lkw < 0 || lkw >= ctList2->rowCount())
        return;
    ctList1->setSelectedIndex(beleg);
    ctList2->setSelectedIndex(lkw);
    zuordnen();
}

void FMStart::zuordnen()
{
    const int beleg = ctList1->selectedIndex();
    if (beleg < 0)
        return;
    const int lkw = ctList2->selectedIndex();
    if (lkw < 0)
        return;
    // Piece 1 of the truck row split at kTrenner is what the document row shows.
    const QString lkwText = StrPiece(ctList2->rowText(lkw), QString(Belegliste::kTrenner), 1);
    ctList1->setRowText(beleg, Belegliste::mitLkw(ctList1->rowText(beleg), lkwText));
    // The truck key as tag is what marks the row unsaved and what speichernVersuchen sends.
    ctList1->setRowTag(beleg, ctList2->rowTag(lkw));
    ctList1->setRowMarked(beleg, true);
    ungespeichertZeigen();
    // The selection moves to the next document, so one assignment after another works down the
    // list; on the last row it stays.
    if (beleg < ctList1->rowCount() - 1)
        ctList1->setSelectedIndex(beleg + 1);
}

void FMStart::BUSpeich_Click()
{
    speichern();
}

void FMStart::speichern()
{
    try {
        speichernVersuchen();
    } catch (const DbError& fehler) {
        // Only connection errors get the added hint; other database errors pass on unchanged.
        if (!isConnectionError(fehler))
            throw;
        // The rows not saved stay marked for the next "Speichern".
        throw std::runtime_error(
            (fehler.description() +
             QStringLiteral("\r\nDie markierten Zuordnungen sind nicht gespeichert und bleiben in "
                            "der Liste; bitte später noch einmal speichern."))
                .toStdString());
    }
}

void FMStart::speichernVersuchen()
{
    VerbindenAngemeldet();
    DbObjectPtr lkw = factory().ClassObject(kAuftragLkw);
    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(lkw); });
    QList<Belegliste::Zeile> zeilen;
    const int n = ctList1->rowCount();
    zeilen.reserve(n);
    for (int i = 0; i < n; ++i)
        zeilen.append({ctList1->rowText(i), ctList1->rowTag(i), m_lkwGelesen.value(i)});
    // Each saved row loses its mark: a failure further down leaves only the
    // rows still unsaved marked, and the next "Speichern" sends only those.
    const auto zeigen = qScopeGuard([this] { ungespeichertZeigen(); });
    const QList<Belegliste::Abgelehnt> abgelehnt =
        Belegliste::speichern(*lkw, global.gFirma, zeilen, [&](int zeile) {
            // Per saved row: the tag is cleared, and the key derived from the sent tag becomes the
            // row's read truck, so a later save compares against it.
            ctList1->setRowTag(zeile, QString());
            if (zeile < m_lkwGelesen.size())
                m_lkwGelesen[zeile] = Belegliste::lkwSchluessel(zeilen.at(zeile).tag);
        });
    if (abgelehnt.isEmpty())
        return;
    // Refreshed here too, so the marks are right while the message below is open.
    ungespeichertZeigen();
    abgelehntMelden(abgelehnt);
}

void FMStart::abgelehntMelden(const QList<Belegliste::Abgelehnt>& abgelehnt)
{
    // At most 20 reasons are listed: 25 rejected rows give 20 lines and "... und 5 weitere".
    constexpr qsizetype kHoechstens = 20;
    QStringList gruende;
    bool alleGeaendert = true;
    for (const Belegliste::Abgelehnt& a : abgelehnt) {
        if (gruende.size() < kHoechstens)
            gruende.append(a.grund);
        // True only when every rejected row was changed on the server in the meantime.
        alleGeaendert = alleGeaendert && a.geaendert;
    }
    QString liste = gruende.join(QLatin1Char('\n'));
    if (abgelehnt.size() > kHoechstens)
        liste += QStringLiteral("\n... und %1 weitere").arg(abgelehnt.size() - kHoechstens);
    const QString einleitung =
        alleGeaendert ? QStringLiteral("Diese Zuordnungen sind nicht gespeichert, weil die Belege "
                                       "inzwischen geändert wurden:")
                      : QStringLiteral("Diese Zuordnungen sind nicht gespeichert:");
    const QString text =
        einleitung + QStringLiteral("\n\n%1\n\nListe neu lesen? Die nicht gespeicherten "
                                    "Zuordnungen gehen dabei verloren.")
                         .arg(liste);
    // No is the default; Yes reads the list again and drops the unsaved rows.
    if (messageBox(kProgrammTitel, text, Msg::Icon::Warning, Msg::Buttons::YesNo,
                   Msg::Answer::No) == Msg::Answer::Yes)
        listeLesen();
}

void FMStart::ungespeichertZeigen()
{
    int anzahl = 0;
    const int n = ctList1->rowCount();
    for (int i = 0; i < n; ++i) {
        // A non-empty tag means unsaved; the count goes into the label, empty when there are none.
        const bool offen = !ctList1->rowTag(i).isEmpty();
        ctList1->setRowMarked(i, offen);
        anzahl += offen ? 1 : 0;
    }
    Ungespeichert->setText(anzahl == 0 ? QString()
                                       : QStringLiteral("%1 nicht gespeichert").arg(anzahl));
}

void FMStart::BUDruck_Click()
{
    drucken();
}

void FMStart::drucken()
{
    ctList1->setReportTitle(QStringLiteral("QUARNO LKW-Zuordnung       Datum ab: ") +
                            datumab->text());
    ctList1->setReportSubTitle(QString());
    ctList1->setReportSetting(10);
    QPrinter drucker(QPrinter::HighResolution);
    // A cancelled printer choice ends quietly.
    if (!m_druckerWahl || !m_druckerWahl(drucker))
        return;
    if (!ctList1->printReport(&drucker))
        throw std::runtime_error("Der Drucker kann nicht geöffnet werden.");
}

void FMStart::exportieren()
{
    QString datei = m_dateiWahl ? m_dateiWahl() : QString();
    if (datei.isEmpty())
        return;
    // ".csv" is added only when the name has no suffix: "belege" becomes "belege.csv",
    // "belege.txt" stays.
    if (QFileInfo(datei).suffix().isEmpty())
        datei += QStringLiteral(".csv");
    QList<QStringList> tabelle{{QStringLiteral("Beleg"), QStringLiteral("Datum"),
                                QStringLiteral("LKW"), QStringLiteral("Nicht gespeichert")}};
    const int n = ctList1->rowCount();
    tabelle.reserve(n + 1);
    for (int i = 0; i < n; ++i)
        tabelle.append({ctList1->cellText(i, 0), ctList1->cellText(i, 1), ctList1->cellText(i, 2),
                        ctList1->isRowMarked(i) ? QStringLiteral("ja") : QString()});
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file untouched.
    QSaveFile ausgabe(datei);
    if (!ausgabe.open(QIODevice::WriteOnly) || ausgabe.write(Belegliste::alsCsv(tabelle)) < 0 ||
        !ausgabe.commit())
        throw std::runtime_error(
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                .arg(datei, ausgabe.errorString())
                .toStdString());
}

void FMStart::ctList1_MouseDown(Qt::MouseButton taste, QPoint wo)
{
    if (taste != Qt::RightButton)
        return;
    QTableView* liste = ctList1->view();
    // The global click position is mapped into the viewport; a click below the last row gives -1
    // and opens no menu.
    const int zeile = liste->rowAt(liste->viewport()->mapFromGlobal(wo).y());
    if (zeile < 0)
        return;
    ctList1->setSelectedIndex(zeile);
    mBeleg->popup(wo);
}

void FMStart::verlaufZeigen()
{
    const int zeile = ctList1->selectedIndex();
    if (zeile < 0)
        return;
    const QString beleg = ctList1->cellText(zeile, 0);
    VerbindenAngemeldet();
    const QList<Belegliste::Aenderung> aenderungen =
        Belegliste::verlaufLesen(factory(), global.gFirma, beleg);
    // Trucks by the names the truck list shows.
    QHash<QString, QString> namen;
    // From 1 to skip the empty first row; a key not in the truck list is shown as the key itself.
    for (int i = 1; i < ctList2->rowCount(); ++i)
        namen.insert(ctList2->rowTag(i), ctList2->rowText(i));
    const auto name = [&namen](const QString& schluessel) {
        return namen.value(schluessel, schluessel);
    };
    // Created once as a child of this window and reused; each call only refills the rows and
    // title.
    if (!m_verlaufFenster) {
        m_verlaufFenster = new QDialog(this);
        m_verlaufFenster->setObjectName(QStringLiteral("FMVerlauf"));
        m_verlaufListe = new ListGrid(m_verlaufFenster);
        m_verlaufListe->setObjectName(QStringLiteral("ctVerlauf"));
        m_verlaufListe->setColumns({QStringLiteral("Zeit"), QStringLiteral("Benutzer"),
                                    QStringLiteral("von"), QStringLiteral("nach")},
                                   {120, 70, 150, 150});
        auto* rahmen = new QVBoxLayout(m_verlaufFenster);
        rahmen->addWidget(m_verlaufListe);
        m_verlaufFenster->resize(twipsSize(m_verlaufFenster, 7800, 3600));
    }
    QStringList zeilen;
    for (const Belegliste::Aenderung& a : aenderungen)
        zeilen.append(a.zeit.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                      Belegliste::kTrenner + a.benutzer + Belegliste::kTrenner + name(a.von) +
                      Belegliste::kTrenner + name(a.nach));
    m_verlaufListe->clear();
    m_verlaufListe->addRows(zeilen);
    m_verlaufFenster->setWindowTitle(QStringLiteral("Verlauf ") + beleg);
    m_verlaufFenster->show();
    m_verlaufFenster->raise();
}

void FMStart::mLogin_Click()
{
    QWidget* anmeldung = WindowRegistry::instance().window(QStringLiteral("FMPass"));
    // Nothing happens when the window registry gives no sign-on window.
    if (!anmeldung)
        return;
    // Owned by this window: it stays above it and goes with it.
    if (anmeldung->parentWidget() != this)
        anmeldung->setParent(this, anmeldung->windowFlags() | Qt::Window);
    anmeldung->show();
    anmeldung->raise();
    anmeldung->activateWindow();
}

void FMStart::HilfeUeber_Click()
{
    // Nothing happens when the window registry gives no about box.
    QWidget* info = WindowRegistry::instance().window(QStringLiteral("frmAbout"));
    if (!info)
        return;
    info->show();
    info->raise();
    info->activateWindow();
}

void FMStart::Beenden_Click()
{
    if (verwerfenErlaubt(true))
        entladen(false);
}

void FMStart::closeEvent(QCloseEvent* event)
{
    // The window goes only through its unload, which ends the program.
    event->ignore();
    HandlerErrors::run(QStringLiteral("Das Beenden"), [this] {
        if (verwerfenErlaubt(true))
            entladen(true);
    });
}

void FMStart::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    // "Suchen" is the default button; on the truck list Enter assigns instead
    // (the list takes it itself while a truck is selected).
    event->accept();
    const QWidget* fokus = focusWidget();
    // Enter reaching the window from the truck list or its children does nothing.
    if (fokus && (fokus == ctList2 || ctList2->isAncestorOf(fokus)))
        return;
    // In the find field Enter goes on to the next match.
    if (fokus == Suchfeld)
        return;
    busuch->click();
}

bool FMStart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ctList1->view() && event->type() == QEvent::KeyPress) {
        const auto* taste = static_cast<QKeyEvent*>(event);
        const QString text = taste->text();
        // Only a single letter or digit without Ctrl or Alt starts a jump; such a key is consumed
        // and never reaches the view, all others go on as usual.
        if (text.size() == 1 && text.front().isLetterOrNumber() &&
            !(taste->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            HandlerErrors::run(QStringLiteral("Das Finden des Belegs"), [&] { tippen(text); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FMStart::tippen(const QString& zeichen)
{
    // Keys typed within a second of each other make one search text.
    const QDateTime jetzt = Clock::instance().now();
    // "4" and then "7" 400 ms later search for "47"; after a pause of more than a second the next
    // key starts a new search.
    if (!m_getipptAm.isValid() || m_getipptAm.msecsTo(jetzt) > 1000)
        m_getippt.clear();
    m_getippt += zeichen;
    m_getipptAm = jetzt;
    // The search starts at the selected row, so a longer text keeps the current match while it
    // still fits; with no selection it starts at row 0.
    springen(m_getippt, std::max(ctList1->selectedIndex(), 0));
}

void FMStart::findenOeffnen()
{
    Suchfeld->show();
    Suchfeld->setFocus();
    Suchfeld->selectAll();
}

void FMStart::findenSchliessen()
{
    Suchfeld->hide();
    ctList1->setFocus();
}

void FMStart::suchtextGeaendert()
{
    springen(Suchfeld->text(), std::max(ctList1->selectedIndex(), 0));
}

void FMStart::weiterFinden()
{
    // Starts one row after the selection; with none selected (-1) that is row 0.
    if (!Suchfeld->text().isEmpty())
        springen(Suchfeld->text(), ctList1->selectedIndex() + 1);
}

bool FMStart::springen(const QString& suche, int ab)
{
    const int zeile = Belegliste::finden(
        ctList1->rowCount(), [this](int i) { return ctList1->rowText(i); }, suche, ab);
    // A search without a match beeps and leaves the selection where it was.
    if (zeile < 0) {
        QApplication::beep();
        return false;
    }
    ctList1->setSelectedIndex(zeile);
    return true;
}

bool FMStart::verwerfenErlaubt(bool programmEnde)
{
    const int n = ctList1->rowCount();
    for (int i = 0; i < n; ++i) {
        // The first unsaved row is enough to ask; No is the default, and with no unsaved row
        // leaving is allowed without asking.
        if (!ctList1->rowTag(i).isEmpty())
            return messageBox(kProgrammTitel,
                              programmEnde ? QStringLiteral("Es gibt nicht gespeicherte "
                                                            "Zuordnungen. Verwerfen und das "
                                                            "Programm beenden?")
                                           : QStringLiteral("Es gibt nicht gespeicherte "
                                                            "Zuordnungen. Verwerfen?"),
                              Msg::Icon::Question, Msg::Buttons::YesNo,
                              Msg::Answer::No) == Msg::Answer::Yes;
    }
    return true;
}

void FMStart::entladen(bool byUser)
{
    WindowRegistry& registry = WindowRegistry::instance();
    // When the window registry's loaded FMStart is another window or none, this window unloads
    // itself directly, which ends the program.
    if (registry.loaded(QStringLiteral("FMStart")) != this) {
        Form_Unload();
        return;
    }
    // A close by the user is reported as such; from the menu or button the window is unloaded by
    // name.
    if (byUser)
        registry.closedByUser(this);
    else
        registry.unload(QStringLiteral("FMStart"));
}

void registerMainWindow()
{
    // The window registry creates the main window under the name "FMStart" when asked.
    WindowRegistry::instance().add(QStringLiteral("FMStart"), [] { return new FMStart; });
}
