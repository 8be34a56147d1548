#pragma once

#include "windowaccess.h"
#include "windowregistry.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

// "QUARNO Benutzeranmeldung": asks for the password and leads to the server
// list. Shown modally at start-up when the stored profile does not suffice,
// and modeless from the main window's "&Login". "Abbruch", Esc and the close
// box end the program.
class FMPass : public QDialog, public SignOnWindowPort, public WindowLifecycle
{
    Q_OBJECT

public:
    explicit FMPass(QWidget* parent = nullptr);

    // The settings profile holds no default server: each time the window
    // becomes active it asks for one.
    bool KeinDefaultEintrag = false;

    QString passwordText() const override;
    void setPasswordText(const QString& text) override;
    QString userText() const override;
    void setUserText(const QString& text) override;
    void selectPassword() override;
    bool keinDefaultEintrag() const override { return KeinDefaultEintrag; }
    void setKeinDefaultEintrag(bool on) override { KeinDefaultEintrag = on; }
    bool isShown() const override { return isVisible(); }
    void showModal() override;
    void hideWindow() override;
    void cancel() override;

    // byUser: closed with the close box, which ends the program.
    void Form_QueryUnload(bool byUser) override;

    void BPASSWORT_GotFocus();
    void BUSER_GotFocus();
    void BUSER_LostFocus();
    void Form_GotFocus();
    // Runs when the window becomes active coming from another of the
    // program's windows; returning from a message box does not count.
    void Form_Activate();
    void cmdServer_Click();
    void BUSpeich_Click();
    void BuAusst_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    QLabel* Label3;
    QLineEdit* BPASSWORT;
    QPushButton* BUAusst;
    QPushButton* cmdServer;
    QPushButton* BUSpeich;
    QLabel* Label5;
    QLineEdit* BUSER;

    // The program's window that was active last, to tell where an activation
    // comes from.
    QPointer<QWidget> m_lastActive;
    bool m_lastActiveIsBox = false;
    // The window that was active when the current message box came up.
    QPointer<QWidget> m_activeBeforeBox;
    bool m_activating = false;
    // Its server list was shown: the activation that follows is no new one.
    bool m_serverlisteOffen = false;
    bool m_activatePending = false;

    void activated();
};
