#include "fmserver.h"

#include "cachefehlermeldung.h"
#include "global.h"
#include "profil.h"
#include "verbindung.h"

#include "clock.h"
#include "handlererrors.h"
#include "listgrid.h"
#include "messageboxes.h"
#include "settingsstore.h"
#include "textkonvert.h"
#include "tracelog.h"
#include "twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>
#include <classnames.h>

namespace
{
const QString kKlasse = Wire::Class::KassaSW;

void verlauf(const char* handler, const QString& ereignis, const QString& detail = QString())
{
    VerlaufSchreiben(QStringLiteral("FMServer.") + QLatin1String(handler), ereignis, detail, 0);
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top,
              int width, int height)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    setTwipsGeometry(l, left, top, width, height);
    return l;
}

// The entry's id as the window holds it; an id outside 0..255 fails like a
// server error, so that it is reported and CurrentId keeps its old value.
quint8 eintragsNummer(const QVariant& value)
{
    bool ok = false;
    const qlonglong n = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw DbError(13, QStringLiteral("Typen unverträglich"));
    if (n < 0 || n > 255)
        throw DbError(6, QStringLiteral("Überlauf"));
    return static_cast<quint8>(n);
}
} // namespace

FMServer::FMServer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FMServer"));
    setWindowTitle(QStringLiteral("QUARNO Server"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(twipsSize(this, 3720, 3075));

    ctList = new ListGrid(this);
    ctList->setObjectName(QStringLiteral("ctList"));
    ctList->setDelimiter(QLatin1Char(';'));
    ctList->setColumns({QStringLiteral("Nr"), QStringLiteral("Name")}, {25, 200});
    ctList->setListTitle(QStringLiteral("Mögliche Server"));
    setTwipsGeometry(ctList, 0, 0, 3735, 1455);

    label(this, QStringLiteral("Label4"), QStringLiteral("ServerIP:"), 360, 1605, 615, 255);
    BSERVERIP = addField(QStringLiteral("BSERVERIP"), standardServer(), 1080, 1560, 1455, 285);
    label(this, QStringLiteral("Label6"), QStringLiteral("Port:"), 2640, 1605, 615, 255);
    // Wide enough for a five-digit port: into the free room at the right edge.
    BPORT = addField(QStringLiteral("BPORT"), QStringLiteral("1973"), 3120, 1560, 585, 285);
    label(this, QStringLiteral("Label1"), QStringLiteral("Firma:"), 600, 1965, 495, 255);
    BFIRMA = addField(QStringLiteral("BFIRMA"), QStringLiteral("1"), 1080, 1920, 375, 285);
    label(this, QStringLiteral("Label2"), QStringLiteral("Filiale:"), 1680, 1965, 495, 255);
    BFIL = addField(QStringLiteral("BFIL"), QStringLiteral("0"), 2160, 1920, 375, 285);
    label(this, QStringLiteral("Label5"), QStringLiteral("WJ:"), 2640, 1965, 495, 255);
    BWJ = addField(QStringLiteral("BWJ"), QStringLiteral("0"), 3120, 1920, 495, 285);
    BWJ->setEnabled(false);
    label(this, QStringLiteral("Label3"), QStringLiteral("Namespace:"), 120, 2325, 900, 195);
    BNAMESPACE =
        addField(QStringLiteral("BNAMESPACE"), QStringLiteral("QUARNO"), 1080, 2280, 1455, 285);

    BUEdit = new QPushButton(QStringLiteral("Ändern"), this);
    BUEdit->setObjectName(QStringLiteral("BUEdit"));
    BUEdit->setCheckable(true);
    BUEdit->setChecked(true); // locked
    BUEdit->setAutoDefault(false);
    setTwipsGeometry(BUEdit, 120, 2640, 1695, 375);

    BUZurueck = new QPushButton(QStringLiteral("Zurück"), this);
    BUZurueck->setObjectName(QStringLiteral("BUZurück"));
    BUZurueck->setDefault(true);
    setTwipsGeometry(BUZurueck, 1920, 2640, 1695, 375);

    setEditing(false);

    setTabOrder(BUEdit, BUZurueck);
    setTabOrder(BUZurueck, ctList);
    setTabOrder(ctList, BSERVERIP);
    setTabOrder(BSERVERIP, BPORT);
    setTabOrder(BPORT, BFIRMA);
    setTabOrder(BFIRMA, BFIL);
    setTabOrder(BFIL, BWJ);
    setTabOrder(BWJ, BNAMESPACE);
    BUEdit->setFocus();

    // Never shown in a menu bar: it only holds the list's pop-up entry.
    HRechts = new QMenu(QStringLiteral("HRechs"), this);
    HRechts->setObjectName(QStringLiteral("HRechts"));
    mRechts = HRechts->addAction(QStringLiteral("Eintrag als Standard"));
    mRechts->setObjectName(QStringLiteral("mRechts"));
    mRechts->setData(0);
    connect(HRechts, &QMenu::triggered, this, [this](QAction* entry) {
        HandlerErrors::run(QStringLiteral("Das Speichern des Standardservers"),
                           [&] { mRechts_Click(entry->data().toInt()); });
    });

    Lock = Clock::instance().createTimer(this);
    Lock->setObjectName(QStringLiteral("Lock"));
    Lock->setInterval(60000);
    Lock->setEnabled(false);

    // An error that leaves a handler goes to the top-level handler; the window
    // stays usable.
    connect(
        ctList, &ListGrid::rowClicked, this,
        HandlerErrors::slot(QStringLiteral("Das Laden des Eintrags"), [this] { ctList_Click(); }));
    connect(ctList, &ListGrid::mouseDown, this, [this](Qt::MouseButton button, QPoint pos) {
        HandlerErrors::run(QStringLiteral("Das Öffnen des Menüs"),
                           [&] { ctList_MouseDown(button, pos); });
    });
    // From the keyboard: the fields follow an entry chosen with the arrow
    // keys, and the menu key or Shift+F10 opens the pop-up over it.
    connect(
        ctList, &ListGrid::rowSelectedByKey, this,
        HandlerErrors::slot(QStringLiteral("Das Laden des Eintrags"), [this] { ctList_Click(); }));
    connect(ctList, &ListGrid::menuKeyPressed, this, [this](QPoint pos) {
        HandlerErrors::run(QStringLiteral("Das Öffnen des Menüs"), [&] { HRechts->popup(pos); });
    });
    connect(
        BUEdit, &QPushButton::clicked, this,
        HandlerErrors::slot(QStringLiteral("Das Ändern des Eintrags"), [this] { BUEdit_Click(); }));
    connect(BUZurueck, &QPushButton::clicked, this,
            HandlerErrors::slot(QStringLiteral("Das Schließen der Serverliste"),
                                [this] { BUZurueck_Click(); }));
    connect(Lock, &ClockTimer::timeout, this,
            HandlerErrors::slot(QStringLiteral("Das Trennen der Verbindung"),
                                [this] { Lock_Timer(); }));
}

QLineEdit* FMServer::addField(const QString& name, const QString& text, int left, int top,
                              int width, int height)
{
    auto* field = new QLineEdit(text, this);
    field->setObjectName(name);
    setTwipsGeometry(field, left, top, width, height);
    m_fields.insert(name, field);
    return field;
}

void FMServer::setEditing(bool editing)
{
    const QColor background =
        QApplication::palette().color(editing ? QPalette::Base : QPalette::Button);
    for (QLineEdit* field : {BPORT, BSERVERIP, BFIRMA, BFIL, BNAMESPACE}) {
        field->setEnabled(editing);
        QPalette look = field->palette();
        look.setColor(QPalette::Base, background);
        field->setPalette(look);
    }
}

QString FMServer::fieldText(const QString& field) const
{
    const QLineEdit* f = m_fields.value(field);
    return f ? f->text() : QString();
}

void FMServer::setFieldText(const QString& field, const QString& text)
{
    if (QLineEdit* f = m_fields.value(field))
        f->setText(text);
}

void FMServer::setLockEnabled(bool on)
{
    Lock->setEnabled(on);
}

bool FMServer::lockEnabled() const
{
    return Lock->isEnabled();
}

void FMServer::showModal()
{
    showModal(nullptr);
}

void FMServer::showModal(QWidget* owner)
{
    QPointer<QWidget> besitzer = owner ? owner->window() : nullptr;
    if (besitzer == this)
        besitzer = nullptr;
    // First created inside a connect series that failed, the list is loaded
    // once there is a connection.
    if (!m_listeGeladen)
        listeLaden();
    winId();
    windowHandle()->setTransientParent(besitzer ? besitzer->windowHandle() : nullptr);
    // Returns when the window is hidden ("Zurück", a sign-on, the connect
    // series giving up) or closed.
    exec();
    // As the owner of a modal window, the owner is the active window again.
    if (besitzer && besitzer->isVisible())
        besitzer->activateWindow();
}

void FMServer::hideWindow()
{
    hide();
}

void FMServer::Form_Load()
{
    CurrentId = 255;
    listeLaden();
}

void FMServer::listeLaden()
{
    verlauf("Form_Load", QStringLiteral("Start"));
    ctList->clear();
    m_listeGeladen = false;
    // Connection data that lead nowhere: nothing to load until the user has
    // corrected them (the sign-on says why).
    if (!istVerbunden(global.gFactory) && !verbindungsdatenFehler().isEmpty()) {
        verlauf("Form_Load", QStringLiteral("Ende"));
        return;
    }
    const bool ok = mitVerbindung(QStringLiteral("FMServer.Form_Load"), [this] {
        // Created inside a connect series that fails further up: there is
        // nothing to load yet, and the series shows its own messages.
        if (!istVerbunden(global.gFactory))
            return;
        DbResultSetPtr abfrage = factory().OpenQuery(kKlasse, Wire::Member::ConnStrg);
        const auto schliessen = qScopeGuard([&] { ObjektSchliessen(abfrage); });
        abfrage->Execute(QVariantList{QVariant::fromValue<qint16>(0), QString()});
        // A failure on a later row is reported like one on the first; the
        // rows read so far stay.
        while (abfrage->Next())
            ctList->addRow(abfrage->Column(1).toString() + QLatin1Char(';') +
                           abfrage->Column(2).toString());
        m_listeGeladen = true;
    });
    verlauf("Form_Load", ok ? QStringLiteral("Ende") : QStringLiteral("Ende mit Fehler"));
}

void FMServer::ctList_Click()
{
    verlauf("ctList_Click", QStringLiteral("Start"));
    int zeile = -1;
    for (int i = 0; i < ctList->rowCount(); ++i) {
        if (ctList->isRowSelected(i)) {
            zeile = i;
            break;
        }
    }
    if (zeile < 0) {
        verlauf("ctList_Click", QStringLiteral("Ende"));
        return;
    }
    const bool ok =
        mitVerbindung(QStringLiteral("FMServer.ctList_Click Lade Verbindungsdaten"), [&] {
            const QString id = StrPiece(ctList->rowText(zeile), QStringLiteral(";"), 1);
            DbObjectPtr eintrag = factory().OpenById(kKlasse, id);
            const auto schliessen = qScopeGuard([&] { ObjektSchliessen(eintrag); });
            BFIRMA->setText(eintrag->property(QStringLiteral("Firma")).toString());
            BFIL->setText(eintrag->property(QStringLiteral("FIL")).toString());
            BSERVERIP->setText(eintrag->property(QStringLiteral("ip")).toString());
            BPORT->setText(eintrag->property(QStringLiteral("PORT")).toString());
            BNAMESPACE->setText(eintrag->property(QStringLiteral("NAMESPACE")).toString());
            CurrentId = eintragsNummer(eintrag->property(QStringLiteral("sys_ID")));
        });
    verlauf("ctList_Click", ok ? QStringLiteral("Ende") : QStringLiteral("Ende mit Fehler"));
}

void FMServer::ctList_MouseDown(Qt::MouseButton button, const QPoint& globalPos)
{
    verlauf("ctList_MouseDown", QStringLiteral("Start"));
    if (button == Qt::RightButton)
        HRechts->popup(globalPos);
    verlauf("ctList_MouseDown", QStringLiteral("Ende"));
}

void FMServer::mRechts_Click(int index)
{
    const QString nummer = QString::number(index);
    verlauf("mRechts_Click", QStringLiteral("Start"), nummer);
    if (index == 0)
        Sichern();
    else
        verlauf("mRechts_Click", QStringLiteral("Programmierter Fehler Case"), nummer);
    verlauf("mRechts_Click", QStringLiteral("Ende"));
}

void FMServer::Sichern()
{
    if (global.gProfil.isEmpty())
        global.gProfil = QStringLiteral("Login");
    verlauf("Sichern", QStringLiteral("Start"));
    if (SignOnWindowPort* anmeldung = windows().signOnWindow())
        anmeldung->setKeinDefaultEintrag(false);
    {
        // Written back when the store goes, before anything can end the program.
        auto store = SettingsStore::open();
        store->beginGroup(global.gProfil);
        store->setValue(QStringLiteral("ServerObjekt"), QString::number(CurrentId));
        store->setValue(QStringLiteral("Firma"), BFIRMA->text());
        store->setValue(QStringLiteral("Filiale"), BFIL->text());
        store->setValue(QStringLiteral("Server"), BSERVERIP->text());
        store->setValue(QStringLiteral("Port"), BPORT->text());
        store->setValue(QStringLiteral("Namespace"), BNAMESPACE->text());
        store->endGroup();
    }
    verlauf("Sichern", QStringLiteral("Ende"));
}

void FMServer::BUEdit_Click()
{
    verlauf("BUEdit_Click", QStringLiteral("Start"));
    const QString titel = QStringLiteral("Anmeldung an Caché");
    if (BUEdit->isChecked()) {
        // Company, branch and port go into server commands and the connection
        // string: an entry not of their form is not saved, and editing goes on.
        const QString fehler =
            verbindungsdatenFehler(BFIRMA->text(), BFIL->text(), BPORT->text(), BNAMESPACE->text());
        if (!fehler.isEmpty()) {
            BUEdit->setChecked(false);
            messageBox(titel, fehler + QStringLiteral("\r\nDer Eintrag wird nicht gespeichert."),
                       Msg::Icon::Warning);
            verlauf("BUEdit_Click", QStringLiteral("Ende"));
            return;
        }
        setEditing(false);
        // Before a sign-on the server takes no change of its list; what was
        // typed stays in the fields for the sign-on, as after "Nein".
        if (!global.gAngemeldet) {
            messageBox(titel,
                       QStringLiteral("Die Serverliste kann erst nach der Anmeldung geändert "
                                      "werden; der Eintrag wurde nicht gespeichert.\r\nDie "
                                      "Anmeldung verwendet die Verbindungsdaten, wie sie hier "
                                      "stehen."),
                       Msg::Icon::Information);
            verlauf("BUEdit_Click", QStringLiteral("Ende"));
            return;
        }
        if (messageBox(titel,
                       QStringLiteral("Änderungen sichern?\r\n"
                                      "Der Eintrag wird am Standardserver gespeichert"),
                       Msg::Icon::None, Msg::Buttons::YesNo) == Msg::Answer::Yes) {
            // The entry is kept on the default server of the stored profile,
            // whichever server it describes.
            VerbindungFreigeben(false);
            VerbindungTrennen();
            ProfilLesen(true);
            const bool ok = mitVerbindung(
                QStringLiteral("FMServer.BUEdit_Click Sichern Verbindungsdaten"), [this] {
                    DbObjectPtr eintrag = factory().OpenById(kKlasse, QString::number(CurrentId));
                    const auto schliessen = qScopeGuard([&] { ObjektSchliessen(eintrag); });
                    eintrag->setProperty(QStringLiteral("Firma"), BFIRMA->text());
                    eintrag->setProperty(QStringLiteral("FIL"), BFIL->text());
                    eintrag->setProperty(QStringLiteral("ip"), BSERVERIP->text());
                    eintrag->setProperty(QStringLiteral("PORT"), BPORT->text());
                    eintrag->setProperty(QStringLiteral("NAMESPACE"), BNAMESPACE->text());
                    eintrag->setProperty(QStringLiteral("Type"), QVariant::fromValue<qint16>(0));
                    eintrag->call(Wire::Member::sys_save);
                });
            if (!ok) {
                verlauf("BUEdit_Click", QStringLiteral("Ende mit Fehler"));
                return;
            }
            VerbindungTrennen();
            VerbindungsdatenUebernehmen();
        }
    } else if (messageBox(titel, QStringLiteral("Änderungen erlauben?"), Msg::Icon::None,
                          Msg::Buttons::YesNo) == Msg::Answer::Yes) {
        setEditing(true);
    } else {
        BUEdit->setChecked(true);
    }
    verlauf("BUEdit_Click", QStringLiteral("Ende"));
}

void FMServer::BUZurueck_Click()
{
    setVisible(false);
}

void FMServer::Lock_Timer()
{
    verlauf("Lock_Timer", QStringLiteral("Start/Ende"));
    VerbindungTrennen();
}

void FMServer::closeEvent(QCloseEvent* event)
{
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    // The close box discards the window; the next use creates it anew.
    event->ignore();
    WindowRegistry::instance().closedByUser(this);
}

void FMServer::reject()
{
    // Esc goes back like "Zurück".
    BUZurueck_Click();
}
