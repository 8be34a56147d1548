#pragma once

#include "belegliste.h"
#include "windowaccess.h"
#include "windowregistry.h"

#include <QDateTime>
#include <QMainWindow>
#include <functional>
#include <optional>

class ClockTimer;
class DateBox;
class ListGrid;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QDialog;
class QMenu;
class QPrinter;
class QPushButton;

// The main window: signs the user on when it loads, lists documents, assigns
// trucks to them, saves and prints; closing it ends the program. Assignments
// not yet saved are held in the row tags of ctList1 (empty: no change, "L":
// remove the truck, otherwise the truck's key).
class FMStart : public QMainWindow, public MainWindowPort, public WindowLifecycle
{
    Q_OBJECT

public:
    using Anmeldung = std::function<bool()>;
    // Picks the printer for "Drucken"; false when the user cancels.
    using DruckerWahl = std::function<bool(QPrinter&)>;
    // Picks the file for "Exportieren ..."; the empty text when the user cancels.
    using DateiWahl = std::function<QString()>;

    // anmelden signs the user on and says whether it succeeded (user_anmeld
    // unless given).
    explicit FMStart(Anmeldung anmelden = {}, QWidget* parent = nullptr);

    void Form_Load() override;
    void Form_Unload() override;

    // Fills the truck list: the empty row (tag "L"), then the company's trucks.
    void lkw_par_lesen();

    // Replaces the print dialog, e.g. by a PDF file.
    void setDruckerWahl(DruckerWahl wahl);
    // Replaces the file dialog of "Exportieren ...".
    void setDateiWahl(DateiWahl wahl);

    bool isShown() const override { return isVisible(); }
    // True unless rows hold unsaved assignments and the user keeps them;
    // "Nein" is the default and Esc answers it.
    bool verwerfenErlaubt(bool programmEnde) override;
    void neuAngemeldet() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Letters and digits typed on the document list find a document.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void steuerelementeAnlegen();
    void menueAnlegen();
    void signaleVerbinden();

    void busuch_Click();
    void Timer1_Timer();
    void ctList2_DblClick();
    void BUSpeich_Click();
    void BUDruck_Click();
    void mLogin_Click();
    void HilfeUeber_Click();
    void Beenden_Click();
    // Writes the document list as shown to a CSV file, unsaved rows marked.
    void exportieren();
    // The pop-up menu of a document row (right mouse button) with "Verlauf ...".
    void ctList1_MouseDown(Qt::MouseButton taste, QPoint wo);
    // Shows the changes of the selected document's truck, newest first.
    void verlaufZeigen();

    void listeLesen();
    // Reads the trucks, reporting a failure; remembers whether it failed.
    void lkwListeLesen();
    // Runs a handler that talks to the server. When the server no longer
    // takes the sign-on, the user hears so and gets the sign-on window; the
    // rows stay as they are.
    void mitAnmeldung(const std::function<void()>& handler);
    void anmeldungUngueltig();
    void zuordnen();
    // A truck row dropped on a document row: the same as selecting both and
    // double-clicking the truck.
    void lkwAbgelegt(int beleg, const QString& quelle, int lkw);
    // A server that cannot be reached says so, and that the rows stay unsaved.
    void speichern();
    void speichernVersuchen();
    // One box for every row the server refused (a colleague changed its
    // document meanwhile, or another reason), then the offer to read the list again.
    void abgelehntMelden(const QList<Belegliste::Abgelehnt>& abgelehnt);
    // Marks the rows with unsaved assignments and shows how many there are.
    void ungespeichertZeigen();
    // Finding a document: by typing on the list, or in the find field (Ctrl+F),
    // where Enter and F3 go on to the next match.
    void tippen(const QString& zeichen);
    void findenOeffnen();
    void findenSchliessen();
    void suchtextGeaendert();
    void weiterFinden();
    // Selects the first row from `ab` on that matches; false when none does.
    bool springen(const QString& suche, int ab);
    void drucken();
    // The caption names company, branch and user of the session; the lists
    // belong to the server, company and branch signed on to then.
    void titelSetzen();
    // Server, port, namespace, company and branch of the session.
    static QString anmeldeziel();
    // Only the row that removes a truck ("L"), which the list always has.
    void lkwListeLeeren();
    // Unloads this window, which ends the program.
    void entladen(bool byUser);

    Anmeldung m_anmelden;
    DruckerWahl m_druckerWahl;
    DateiWahl m_dateiWahl;
    QString m_ziel; // anmeldeziel() when the caption was set
    bool m_lkwLesenFehlgeschlagen = false;
    // Per row of ctList1 the key of the truck its document had when read or
    // last saved ("" for none); nothing when the server did not say.
    QList<std::optional<QString>> m_lkwGelesen;
    // What was typed on the document list, and when last.
    QString m_getippt;
    QDateTime m_getipptAm;

    QLabel* Label1;
    DateBox* datumab;
    QCheckBox* chzug;
    QPushButton* busuch;
    QLabel* Label2;
    QLineEdit* belegart;
    ListGrid* ctList1;
    ListGrid* ctList2;
    QPushButton* BUDruck;
    QPushButton* BUSpeich;
    QLabel* Ungespeichert;
    QLineEdit* Suchfeld;
    QAction* mFinden;
    QAction* mWeiterFinden;
    QPushButton* BUAusstieg;
    ClockTimer* Timer1;
    QAction* mLogin;
    QAction* mExport;
    QMenu* mBeleg;
    QAction* mVerlauf;
    // The small window of "Verlauf ...", made on first use.
    QDialog* m_verlaufFenster = nullptr;
    ListGrid* m_verlaufListe = nullptr;
    QAction* Beenden;
    QAction* HilfeUeber;
};

// Makes the main window known to the window registry as "FMStart".
void registerMainWindow();
