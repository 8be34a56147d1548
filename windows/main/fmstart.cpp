#include "fmstart.h"

#include "belegschluessel.h"
#include "unerwartetfehler.h"

#include "anmeldung.h"
#include "global.h"
#include "ignoreerrors.h"
#include "registrywindowaccess.h"
#include "verbindung.h"

#include "clock.h"
#include "datebox.h"
#include "listgrid.h"
#include "messageboxes.h"
#include "processend.h"
#include "textkonvert.h"
#include "twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <array>
#include <stdexcept>

namespace
{
const QString kAuftragLkw = QStringLiteral("Auftrag.Lkw");
const QChar kZeilenTrenner(u'\n');
const QString kEntfernen = QStringLiteral("L");

// Runs a step when the scope ends, also when an error leaves it.
template <typename Schritt> struct AmEnde {
    Schritt schritt;
    ~AmEnde() { schritt(); }
};

QString piece(const QString& zeile, int n)
{
    return StrPiece(zeile, QString(kZeilenTrenner), n);
}

// The "Datum" column as the server delivers it, as a date value.
QDate datumAusText(const QString& text, const QString& beleg)
{
    for (const QString& format :
         {QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate datum = QDate::fromString(text.trimmed(), format);
        if (datum.isValid())
            return datum;
    }
    throw std::runtime_error(QStringLiteral("Das Datum \"%1\" von Beleg \"%2\" kann nicht "
                                            "gelesen werden.")
                                 .arg(text, beleg)
                                 .toStdString());
}

// A row of the list of unassigned documents: key, line feed, date.
QString zeileOhneLkw(const QString& art, const QVariant& nummer, const QString& datum)
{
    QString zeile;
    zeile.reserve(art.size() + 14 + datum.size());
    zeile += art;
    belegNummerAnfuegen(zeile, nummer);
    zeile += kZeilenTrenner;
    zeile += datum;
    return zeile;
}

// A row of the list of all documents from a server record "type`number`date`truck":
// key, date and truck separated by line feeds; missing pieces are empty.
QString zeileAusSatz(QStringView satz)
{
    std::array<QStringView, 4> stueck{};
    qsizetype anfang = 0;
    for (QStringView& s : stueck) {
        const qsizetype ende = satz.indexOf(u'`', anfang);
        s = satz.mid(anfang, (ende < 0 ? satz.size() : ende) - anfang);
        if (ende < 0)
            break;
        anfang = ende + 1;
    }
    QString zeile;
    zeile.reserve(satz.size() + 14);
    zeile += stueck[0];
    belegNummerAnfuegen(zeile, stueck[1]);
    zeile += kZeilenTrenner;
    zeile += stueck[2];
    zeile += kZeilenTrenner;
    zeile += stueck[3];
    return zeile;
}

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

FMStart::FMStart(Anmeldung anmelden, QWidget* parent)
    : QMainWindow(parent), m_anmelden(anmelden ? std::move(anmelden) : Anmeldung(user_anmeld))
{
    setObjectName(QStringLiteral("FMStart"));
    setWindowTitle(kHauptfensterTitel);
    steuerelementeAnlegen();
    menueAnlegen();
    verbinden();

    m_druckerWahl = [this](QPrinter& drucker) {
        QPrintDialog dialog(&drucker, this);
        dialog.setWindowTitle(QStringLiteral("Drucken"));
        return dialog.exec() == QDialog::Accepted;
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

    BUDruck = knopf(flaeche, "BUDruck", QStringLiteral("Drucken"), {3600, 7080, 1095, 375});
    BUSpeich = knopf(flaeche, "BUSpeich", QStringLiteral("Speichern"), {7200, 7080, 1095, 375});
    BUAusstieg = knopf(flaeche, "BUAusstieg", QStringLiteral("Ausstieg"), {8640, 7080, 1095, 375});

    const QList<QWidget*> reihenfolge{datumab, chzug,   belegart, busuch,    ctList1,
                                      ctList2, BUDruck, BUSpeich, BUAusstieg};
    for (qsizetype i = 1; i < reihenfolge.size(); ++i)
        setTabOrder(reihenfolge.at(i - 1), reihenfolge.at(i));

    Timer1 = Clock::instance().createTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    Timer1->setEnabled(false);

    const QSize innen = twipsSize(flaeche, 10950, 7650);
    resize(innen.width(), innen.height() + menuBar()->sizeHint().height());
}

void FMStart::menueAnlegen()
{
    QMenu* datei = menuBar()->addMenu(QStringLiteral("&Datei"));
    datei->setObjectName(QStringLiteral("Datei"));
    mLogin = datei->addAction(QStringLiteral("&Login"));
    mLogin->setObjectName(QStringLiteral("mLogin"));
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
}

void FMStart::verbinden()
{
    connect(busuch, &QPushButton::clicked, this, &FMStart::busuch_Click);
    connect(Timer1, &ClockTimer::timeout, this, &FMStart::Timer1_Timer);
    connect(ctList2, &ListGrid::rowDoubleClicked, this, &FMStart::ctList2_DblClick);
    // Enter on a truck assigns it, so a column of documents can be worked
    // through from the keyboard.
    connect(ctList2, &ListGrid::rowActivated, this, &FMStart::ctList2_DblClick);
    connect(BUSpeich, &QPushButton::clicked, this, &FMStart::BUSpeich_Click);
    connect(BUDruck, &QPushButton::clicked, this, &FMStart::BUDruck_Click);
    connect(BUAusstieg, &QPushButton::clicked, this, &FMStart::Beenden_Click);
    connect(Beenden, &QAction::triggered, this, &FMStart::Beenden_Click);
    connect(mLogin, &QAction::triggered, this, &FMStart::mLogin_Click);
    connect(HilfeUeber, &QAction::triggered, this, &FMStart::HilfeUeber_Click);
}

void FMStart::setDruckerWahl(DruckerWahl wahl)
{
    m_druckerWahl = std::move(wahl);
}

void FMStart::Form_Load()
{
    for (;;) {
        global.gAnmeldServerFehler = false;
        bool angemeldet = false;
        if (!mitFehlermeldung(QStringLiteral("Die Anmeldung"),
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
    datumab->setText(QStringLiteral("01.%1.%2")
                         .arg(heute.month(), 2, 10, QLatin1Char('0'))
                         .arg(heute.year(), 4, 10, QLatin1Char('0')));
    chzug->setChecked(true);
    mitFehlermeldung(QStringLiteral("Das Lesen der LKW-Liste"), [this] { lkw_par_lesen(); });

    // The client area gets its size once the menu bar's height is known.
    ensurePolished();
    layout()->activate();
    resize(size() + twipsSize(centralWidget(), 10950, 7650) - centralWidget()->size());
    if (const QScreen* s = screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));
    show();
}

void FMStart::titelSetzen()
{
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
    endProcess(0);
}

void FMStart::lkw_par_lesen()
{
    Verbinden(false);
    DbResultSetPtr abfrage = factory().OpenQuery(kAuftragLkw, QStringLiteral("ParLkw"));
    AmEnde schliessen{[&] { ObjektSchliessen(abfrage); }};
    abfrage->Execute(QVariantList{global.gFirma});
    // Read completely before the list changes, so that a failing server leaves
    // the list as it was.
    QStringList texte;
    QStringList schluessel;
    while (abfrage->Next()) {
        texte.append(TextKonvert(abfrage->Column(2).toString(), QStringLiteral("QUARNO"), false));
        schluessel.append(abfrage->Column(1).toString());
    }
    ctList2->clear();
    ctList2->addRow(QString());
    ctList2->setRowTag(0, kEntfernen);
    ctList2->addRows(texte);
    for (qsizetype i = 0; i < schluessel.size(); ++i)
        ctList2->setRowTag(static_cast<int>(i) + 1, schluessel.at(i));
}

void FMStart::busuch_Click()
{
    Timer1->setEnabled(true);
}

void FMStart::Timer1_Timer()
{
    Timer1->setEnabled(false);
    if (!verwerfenErlaubt())
        return;
    mitFehlermeldung(QStringLiteral("Das Suchen der Belege"), [this] { listeLesen(); });
}

void FMStart::listeLesen()
{
    {
        setApplicationBusyPointer(true);
        ctList1->setMousePointer(Qt::WaitCursor);
        busuch->setEnabled(false);
        // Also when the refresh fails, so the window stays usable.
        AmEnde zeigerZurueck{[this] {
            setApplicationBusyPointer(false);
            ctList1->setMousePointer(Qt::ArrowCursor);
            busuch->setEnabled(true);
        }};

        Verbinden(false);
        DbObjectPtr lkw = factory().ClassObject(kAuftragLkw);
        DbResultSetPtr abfrage;
        AmEnde schliessen{[&] {
            ObjektSchliessen(abfrage);
            ObjektSchliessen(lkw);
        }};

        QVariant vonDatum = QString();
        const QString datumText = datumab->text();
        if (!datumText.trimmed().isEmpty()) {
            const QDate datum = datumab->value();
            if (!datum.isValid())
                throw std::runtime_error(
                    QStringLiteral("Das Datum \"%1\" kann nicht gelesen werden.")
                        .arg(datumText)
                        .toStdString());
            vonDatum = datum;
        }
        const QVariantList argumente{global.gFirma, vonDatum, belegart->text()};

        // The list changes only once the server has delivered all rows: a
        // failing server leaves assignments not yet saved where they are.
        QStringList zeilen;
        if (chzug->isChecked()) {
            abfrage = factory().OpenQuery(kAuftragLkw, QStringLiteral("ListeLkw"));
            abfrage->Execute(argumente);
            while (abfrage->Next())
                zeilen.append(zeileOhneLkw(abfrage->Column(1).toString(), abfrage->Column(2),
                                           abfrage->Column(3).toString()));
        } else {
            const QVariant liste = lkw->call(QStringLiteral("listelkwtmp"), argumente);
            abfrage = factory().OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
            abfrage->Execute(QVariantList{liste});
            while (abfrage->Next())
                zeilen.append(zeileAusSatz(abfrage->Column(1).toString()));
        }
        ObjektSchliessen(abfrage);

        ctList1->clear();
        ctList1->addRows(zeilen);
        ctList1->setFocus();
        ctList1->setSelectedIndex(0);
    }
    QCoreApplication::processEvents();
}

void FMStart::ctList2_DblClick()
{
    mitFehlermeldung(QStringLiteral("Die Zuordnung"), [this] { zuordnen(); });
}

void FMStart::zuordnen()
{
    const int beleg = ctList1->selectedIndex();
    if (beleg < 0)
        return;
    const int lkw = ctList2->selectedIndex();
    if (lkw < 0)
        return;
    const QString lkwSchluessel = ctList2->rowTag(lkw);
    const QString lkwText = piece(ctList2->rowText(lkw), 1);
    const QString zeile = ctList1->rowText(beleg);
    ctList1->setRowText(beleg, piece(zeile, 1) + kZeilenTrenner + piece(zeile, 2) + kZeilenTrenner +
                                   lkwText);
    ctList1->setRowTag(beleg, lkwSchluessel);
    if (beleg < ctList1->rowCount() - 1)
        ctList1->setSelectedIndex(beleg + 1);
}

void FMStart::BUSpeich_Click()
{
    mitFehlermeldung(QStringLiteral("Das Speichern der Zuordnungen"), [this] { speichern(); });
}

void FMStart::speichern()
{
    Verbinden(false);
    DbObjectPtr lkw = factory().ClassObject(kAuftragLkw);
    AmEnde schliessen{[&] { ObjektSchliessen(lkw); }};
    const int n = ctList1->rowCount();
    for (int i = 0; i < n; ++i) {
        const QString tag = ctList1->rowTag(i);
        if (tag.isEmpty())
            continue;
        const QString zeile = ctList1->rowText(i);
        const QString beleg = piece(zeile, 1);
        const QDate datum = datumAusText(piece(zeile, 2), beleg);
        const QString lkwSchluessel = tag == kEntfernen ? QString() : tag;
        lkw->call(QStringLiteral("setlkwnr"), {global.gFirma, beleg, lkwSchluessel, datum});
        // Saved: a failure further down leaves only the rows still unsaved marked,
        // and the next "Speichern" sends only those.
        ctList1->setRowTag(i, QString());
    }
}

void FMStart::BUDruck_Click()
{
    mitFehlermeldung(QStringLiteral("Das Drucken der Liste"), [this] { drucken(); });
}

void FMStart::drucken()
{
    ctList1->setReportTitle(QStringLiteral("QUARNO LKW-Zuordnung       Datum ab: ") +
                            datumab->text());
    ctList1->setReportSubTitle(QString());
    ctList1->setReportSetting(10);
    QPrinter drucker(QPrinter::HighResolution);
    if (!m_druckerWahl || !m_druckerWahl(drucker))
        return;
    if (!ctList1->printReport(&drucker))
        throw std::runtime_error("Der Drucker kann nicht geöffnet werden.");
}

void FMStart::mLogin_Click()
{
    QWidget* anmeldung = WindowRegistry::instance().window(QStringLiteral("FMPass"));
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
    QWidget* info = WindowRegistry::instance().window(QStringLiteral("frmAbout"));
    if (!info)
        return;
    info->show();
    info->raise();
    info->activateWindow();
}

void FMStart::Beenden_Click()
{
    if (verwerfenErlaubt())
        entladen(false);
}

void FMStart::closeEvent(QCloseEvent* event)
{
    // The window goes only through its unload, which ends the program.
    event->ignore();
    if (verwerfenErlaubt())
        entladen(true);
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
    if (fokus && (fokus == ctList2 || ctList2->isAncestorOf(fokus)))
        return;
    busuch->click();
}

bool FMStart::verwerfenErlaubt()
{
    const int n = ctList1->rowCount();
    for (int i = 0; i < n; ++i) {
        if (!ctList1->rowTag(i).isEmpty())
            return messageBox(kHauptfensterTitel,
                              QStringLiteral("Es gibt nicht gespeicherte Zuordnungen. Verwerfen?"),
                              Msg::Icon::Question, Msg::Buttons::YesNo) == Msg::Answer::Yes;
    }
    return true;
}

void FMStart::entladen(bool byUser)
{
    WindowRegistry& registry = WindowRegistry::instance();
    if (registry.loaded(QStringLiteral("FMStart")) != this) {
        Form_Unload();
        return;
    }
    if (byUser)
        registry.closedByUser(this);
    else
        registry.unload(QStringLiteral("FMStart"));
}

void registerMainWindow()
{
    WindowRegistry::instance().add(QStringLiteral("FMStart"), [] { return new FMStart; });
}
