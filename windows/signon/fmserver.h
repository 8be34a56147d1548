#pragma once

#include "windowaccess.h"
#include "windowregistry.h"

#include <QDialog>
#include <QHash>
#include <QPoint>

class ClockTimer;
class ListGrid;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

// "QUARNO Server": the connection entries of the server class QN.KassaSW. A
// click loads an entry into the fields, the pop-up "Eintrag als Standard"
// makes it the profile's default, "Ändern" edits and saves it on the default
// server. The fields are also the program's working copy of the connection
// data, and the window hosts the connection's idle timer `Lock`.
class FMServer : public QDialog, public ServerWindowPort, public WindowLifecycle
{
    Q_OBJECT

public:
    explicit FMServer(QWidget* parent = nullptr);

    // Id of the entry the fields show; 255 for none.
    quint8 CurrentId = 255;

    QString fieldText(const QString& field) const override;
    void setFieldText(const QString& field, const QString& text) override;
    quint8 currentId() const override { return CurrentId; }
    void setLockEnabled(bool on) override;
    bool lockEnabled() const override;
    void showModal() override;
    void hideWindow() override;

    // Shows the window modally over its owner, which is made active again
    // once this window is hidden.
    void showModal(QWidget* owner);

    // Loads the list of entries from the server.
    void Form_Load() override;
    // True once the list was read from the server completely.
    bool listeGeladen() const { return m_listeGeladen; }

    void ctList_Click();
    void ctList_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void mRechts_Click(int index);
    // Stores the entry in the fields as the profile's default server.
    void Sichern();
    // Runs after the press has switched the button's state.
    void BUEdit_Click();
    void BUZurueck_Click();
    void Lock_Timer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    ListGrid* ctList;
    QLineEdit* BSERVERIP;
    QLineEdit* BPORT;
    QLineEdit* BFIRMA;
    QLineEdit* BFIL;
    QLineEdit* BWJ;
    QLineEdit* BNAMESPACE;
    QPushButton* BUEdit;
    QPushButton* BUZurueck;
    ClockTimer* Lock;
    QMenu* HRechts;
    QAction* mRechts;
    QHash<QString, QLineEdit*> m_fields;
    bool m_listeGeladen = false;

    void listeLaden();

    QLineEdit* addField(const QString& name, const QString& text, int left, int top, int width,
                        int height);
    void setEditing(bool editing);
};
