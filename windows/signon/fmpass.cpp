#include "fmpass.h"

#include "fmserver.h"

#include "anmeldung.h"
#include "ende.h"
#include "global.h"
#include "ignoreerrors.h"
#include "profil.h"
#include "verbindung.h"

#include "feldmarkieren.h"
#include "handlererrors.h"
#include "messageboxes.h"
#include "textkonvert.h"
#include "tracelog.h"
#include "twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace
{
void verlauf(const char* ort, const char* ereignis, quint8 level)
{
    VerlaufSchreiben(QLatin1String(ort), QLatin1String(ereignis), QString(), level);
}

// Hourglass until the end of the scope, also when an error passes.
struct Sanduhr {
    Sanduhr() { windows().setBusyPointer(true); }
    ~Sanduhr() { windows().setBusyPointer(false); }
};
} // namespace

FMPass::FMPass(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FMPass"));
    setWindowTitle(QStringLiteral("QUARNO Benutzeranmeldung"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsSize(this, 3975, 1065));

    Label3 = new QLabel(QStringLiteral("Quarno Passwort:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    setTwipsGeometry(Label3, 120, 120, 1335, 255);

    BPASSWORT = new QLineEdit(this);
    BPASSWORT->setObjectName(QStringLiteral("BPASSWORT"));
    BPASSWORT->setEchoMode(QLineEdit::Password);
    BPASSWORT->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    BPASSWORT->setMaxLength(20);
    setTwipsGeometry(BPASSWORT, 1440, 120, 2415, 315);

    BUAusst = new QPushButton(QStringLiteral("Abbruch"), this);
    BUAusst->setObjectName(QStringLiteral("BUAusst"));
    BUAusst->setAutoDefault(false);
    setTwipsGeometry(BUAusst, 120, 600, 1215, 375);

    cmdServer = new QPushButton(QStringLiteral("Server"), this);
    cmdServer->setObjectName(QStringLiteral("cmdServer"));
    cmdServer->setAutoDefault(false);
    setTwipsGeometry(cmdServer, 1440, 600, 975, 375);

    BUSpeich = new QPushButton(QStringLiteral("Anmelden"), this);
    BUSpeich->setObjectName(QStringLiteral("BUSpeich"));
    BUSpeich->setDefault(true);
    setTwipsGeometry(BUSpeich, 2520, 600, 1335, 375);

    // Below the client area and never visible: BUSER carries the personnel
    // code found for the password into the profile.
    Label5 = new QLabel(QStringLiteral("für Kompatibilität mit Altprog!:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    setTwipsGeometry(Label5, 240, 1725, 2025, 195);
    Label5->setVisible(false);

    BUSER = new QLineEdit(this);
    BUSER->setObjectName(QStringLiteral("BUSER"));
    BUSER->setMaxLength(20);
    setTwipsGeometry(BUSER, 2400, 1680, 1455, 285);
    BUSER->setVisible(false);

    setTabOrder(BPASSWORT, BUSpeich);
    setTabOrder(BUSpeich, cmdServer);
    setTabOrder(cmdServer, BUAusst);
    setTabOrder(BUAusst, BUSER);
    BPASSWORT->setFocus();

    // An error that leaves a handler goes to the top-level handler; the window
    // stays usable.
    connect(BUAusst, &QPushButton::clicked, this,
            HandlerErrors::slot(QStringLiteral("Das Beenden"), [this] { BuAusst_Click(); }));
    connect(cmdServer, &QPushButton::clicked, this,
            HandlerErrors::slot(QStringLiteral("Das Öffnen der Serverliste"),
                                [this] { cmdServer_Click(); }));
    connect(BUSpeich, &QPushButton::clicked, this,
            HandlerErrors::slot(QStringLiteral("Die Anmeldung"), [this] { BUSpeich_Click(); }));

    // Sees the activations of every window, and the focus of the two fields.
    qApp->installEventFilter(this);
}

QString FMPass::passwordText() const
{
    return BPASSWORT->text();
}

void FMPass::setPasswordText(const QString& text)
{
    BPASSWORT->setText(text);
}

QString FMPass::userText() const
{
    return BUSER->text();
}

void FMPass::setUserText(const QString& text)
{
    BUSER->setText(text);
}

void FMPass::selectPassword()
{
    FeldMarkieren(BPASSWORT);
}

void FMPass::showModal()
{
    // Returns when "Anmelden" (or a sign-on) hides the window.
    exec();
}

void FMPass::hideWindow()
{
    setVisible(false);
}

void FMPass::cancel()
{
    BuAusst_Click();
}

void FMPass::BPASSWORT_GotFocus()
{
    FeldMarkieren(BPASSWORT);
}

void FMPass::BUSER_GotFocus()
{
    FeldMarkieren(BUSER);
}

void FMPass::BUSER_LostFocus()
{
    BUSER->setText(BUSER->text().toUpper());
}

void FMPass::Form_GotFocus()
{
    ignoreErrors([this] { BPASSWORT->setFocus(); });
}

void FMPass::Form_Activate()
{
    verlauf("FMPass.Form_Activate", "Start", 40);
    ignoreErrors([this] { BPASSWORT->setFocus(); });
    if (KeinDefaultEintrag) {
        messageBox(QStringLiteral("Standardserver?"),
                   QStringLiteral("Es ist kein Standardserver festgelegt!") +
                       QStringLiteral("\r\n") +
                       QStringLiteral("Bitte wählen Sie aus der Liste die Firma in der Sie "
                                      "arbeiten (linke Maustaste Click)") +
                       QStringLiteral(" und bestätigen Sie mit der rechten Maustaste (Eintrag "
                                      "als Standard) speichern."),
                   Msg::Icon::None, Msg::Buttons::Ok);
        verlauf("FMPass.Form_Activate", "Kein Standardserver festgelegt", 50);
        cmdServer_Click();
    }
    verlauf("FMPass.Form_Activate", "Ende", 40);
}

void FMPass::cmdServer_Click()
{
    verlauf("FMPAss.cmdServer_Click", "Start/Ende", 40);
    ServerWindowPort* server = windows().serverWindow();
    m_serverlisteOffen = true;
    if (auto* fenster = dynamic_cast<FMServer*>(server))
        fenster->showModal(this);
    else if (server)
        server->showModal();
}

void FMPass::BUSpeich_Click()
{
    if (global.gProfil.isEmpty())
        global.gProfil = QStringLiteral("Login");
    verlauf("FMPass.BUSpeich_Click", "Start", 40);
    MainWindowPort* hauptfenster = windows().mainWindow();
    const bool erneut = hauptfenster && hauptfenster->isShown();
    // Assignments not yet saved belong to where the session is signed on now:
    // before a sign-on leads elsewhere, the user decides what becomes of them.
    if (erneut && anderesAnmeldeziel() && !hauptfenster->verwerfenErlaubt(false)) {
        verlauf("FMPAss.BUSpeich_Click", "Ende", 40);
        return;
    }
    bool angemeldet = true;
    {
        Sanduhr sanduhr;
        // Stored in the profile only once a sign-on with them succeeded.
        AnmeldedatenVormerken(BUSER->text(), BPASSWORT->text());
        if (erneut) {
            // Signing on again from the running program; failures are reported
            // inside. Only a sign-on that succeeded shows in the main window.
            angemeldet = erneutAnmelden();
            if (angemeldet)
                hauptfenster->neuAngemeldet();
        } else {
            VerbindungsdatenUebernehmen();
        }
        if (angemeldet) {
            setVisible(false);
            ignoreErrors([this] { hide(); });
        }
    }
    // Refused: the window is there again, the password selected to type over.
    if (!angemeldet) {
        show();
        raise();
        activateWindow();
        ignoreErrors([this] { BPASSWORT->setFocus(); });
        FeldMarkieren(BPASSWORT);
    }
    verlauf("FMPAss.BUSpeich_Click", "Ende", 40);
}

void FMPass::BuAusst_Click()
{
    verlauf("FMPass.BuAusst_Click", "Start", 40);
    // Unsaved assignments are never dropped without asking; "Nein" keeps the program.
    if (!EndeErlaubt()) {
        verlauf("FMPass.BuAusst_Click", "Ende", 40);
        return;
    }
    global.gBenutzerInfo.clear();
    verlauf("FMPass.BuAusst_Click", "Ende End folgt", 0);
    Ende();
}

void FMPass::Form_QueryUnload(bool byUser)
{
    verlauf("FMPASS.Form_QueryUnload", "Start", 40);
    if (byUser) {
        verlauf("FMPASS.Form_QueryUnload", "Programm Abbruch Ende es folgt End", 0);
        Ende();
    }
    verlauf("FMPASS.Form_QueryUnload", "Ende", 40);
}

bool FMPass::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate: {
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            break;
        auto* fenster = static_cast<QWidget*>(watched);
        // A late activation of a window hidden meanwhile is none.
        if (!fenster->isVisible())
            break;
        const QPointer<QWidget> vorher = m_lastActive;
        // Remembered apart: a message box is usually gone by the time the
        // window below it is active again.
        const bool vonMeldung = m_lastActiveIsBox;
        m_lastActive = fenster;
        m_lastActiveIsBox = qobject_cast<QMessageBox*>(fenster) != nullptr;
        if (m_lastActiveIsBox && !vonMeldung)
            m_activeBeforeBox = vorher;
        // Coming back from another application, or from a message box shown
        // over this window, is no activation of it. Handled once Qt has
        // finished switching the active window: the handler opens modal windows.
        // Nor is coming back from its own server list: after it the user may
        // leave with "Abbruch" or the close box instead of being asked again.
        const bool vonServerliste = fenster == this && m_serverlisteOffen && vorher &&
                                    vorher->objectName() == QLatin1String("FMServer");
        if (vonServerliste)
            m_serverlisteOffen = false;
        if (fenster == this && vorher != this && !vonServerliste &&
            !(vonMeldung && m_activeBeforeBox == this))
            QMetaObject::invokeMethod(
                this, [this] { activated(); }, Qt::QueuedConnection);
        break;
    }
    case QEvent::FocusIn:
        if (watched == BPASSWORT)
            BPASSWORT_GotFocus();
        else if (watched == BUSER)
            BUSER_GotFocus();
        break;
    case QEvent::FocusOut:
        if (watched == BUSER)
            BUSER_LostFocus();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void FMPass::activated()
{
    // An activation that arrives while the handler still runs (its server
    // list was just closed) runs the handler again afterwards, not nested.
    if (m_activating) {
        m_activatePending = true;
        return;
    }
    struct Laeuft {
        bool& flag;
        ~Laeuft() { flag = false; }
    } laeuft{m_activating};
    m_activating = true;
    do {
        m_activatePending = false;
        if (!isVisible())
            return;
        HandlerErrors::run(QStringLiteral("Die Anmeldung"), [this] { Form_Activate(); });
    } while (m_activatePending);
}

void FMPass::closeEvent(QCloseEvent* event)
{
    // The window goes only through its unload: the registry hides and discards it.
    event->ignore();
    WindowRegistry& registry = WindowRegistry::instance();
    if (event->spontaneous()) {
        // The close box ends the program, unless the user keeps unsaved work.
        HandlerErrors::run(QStringLiteral("Das Beenden"), [&] {
            if (EndeErlaubt())
                registry.closedByUser(this);
        });
    } else if (registry.loaded(objectName()) == this) {
        registry.unload(objectName());
    } else {
        Form_QueryUnload(false);
        hide();
    }
}

void FMPass::focusInEvent(QFocusEvent* event)
{
    QDialog::focusInEvent(event);
    Form_GotFocus();
}

void FMPass::hideEvent(QHideEvent* event)
{
    // Shown again later, the window is activated anew.
    if (m_lastActive == this) {
        m_lastActive = nullptr;
        m_lastActiveIsBox = false;
    }
    if (m_activeBeforeBox == this)
        m_activeBeforeBox = nullptr;
    m_serverlisteOffen = false;
    QDialog::hideEvent(event);
}

void FMPass::reject()
{
    // Esc presses "Abbruch".
    BUAusst->click();
}
