/*
 * Fake window ports for the session routines. Each fake records what was done to it in public
 * fields that tests set beforehand and read afterwards. FakeWindowAccess owns one of each window
 * and hands out pointers to them. It reports the server and sign-on windows as loaded only after
 * their first request, and the main window only while mainLoaded is set. Hooks let a test act at
 * the moment a window is shown modally or created.
 */
#pragma once

#include "windowaccess.h"

#include <QHash>
#include <QList>
#include <functional>

// Holds the window's text fields as a name-to-text map, filled with defaults by the constructor. A
// field never set reads as an empty string.
class FakeServerWindow : public ServerWindowPort
{
public:
    FakeServerWindow();
    QString fieldText(const QString& field) const override { return fields.value(field); }
    void setFieldText(const QString& field, const QString& text) override { fields[field] = text; }
    quint8 currentId() const override { return id; }
    void setLockEnabled(bool on) override;
    bool lockEnabled() const override { return lock; }
    void showModal() override;
    void hideWindow() override { ++hides; }

    QHash<QString, QString> fields;
    // Starts at 255; a test sets the id the window should report.
    quint8 id = 255;
    bool lock = false;
    // lock holds only the latest state; this list keeps each call, including repeats of the same
    // value.
    QList<bool> lockSwitches; // every switch, in order
    int modalShows = 0;
    int hides = 0;
    std::function<void()> onShowModal;
};

// The sign-on window's fields and flags are plain members. cancel is the one call with a side
// effect beyond counting.
class FakeSignOnWindow : public SignOnWindowPort
{
public:
    QString passwordText() const override { return password; }
    void setPasswordText(const QString& text) override { password = text; }
    QString userText() const override { return user; }
    void setUserText(const QString& text) override { user = text; }
    void selectPassword() override { ++passwordSelections; }
    bool keinDefaultEintrag() const override { return keinDefault; }
    void setKeinDefaultEintrag(bool on) override { keinDefault = on; }
    bool isShown() const override { return shown; }
    void showModal() override;
    void hideWindow() override
    {
        shown = false;
        ++hides;
    }
    void cancel() override; // runs Ende

    QString password;
    QString user;
    bool keinDefault = false;
    bool shown = false;
    int modalShows = 0;
    int hides = 0;
    int passwordSelections = 0;
    int cancels = 0;
    std::function<void()> onShowModal;
};

class FakeMainWindow : public MainWindowPort
{
public:
    bool isShown() const override { return shown; }
    // The argument is ignored. Each question is counted and answered with discardAllowed.
    bool verwerfenErlaubt(bool) override
    {
        ++discardQuestions;
        return discardAllowed;
    }
    void neuAngemeldet() override { ++signOns; }

    bool shown = false;
    bool discardAllowed = true;
    int discardQuestions = 0;
    int signOns = 0;
};

// Windows for the session routines: the two ports, created on first use, and a
// load order of named windows with unload handlers for the program end.
class FakeWindowAccess : public WindowAccess
{
public:
    ServerWindowPort* serverWindow() override;
    SignOnWindowPort* signOnWindow() override;
    // Unlike serverWindow, this never creates the window; it returns null until the first
    // serverWindow call.
    ServerWindowPort* loadedServerWindow() override { return serverCreated ? &server : nullptr; }
    SignOnWindowPort* loadedSignOnWindow() override { return signOnCreated ? &signOn : nullptr; }
    MainWindowPort* mainWindow() override { return mainLoaded ? &main : nullptr; }
    void setBusyPointer(bool on) override { busy = on; }
    int loadedWindowCount() override { return static_cast<int>(loaded.size()); }
    void unloadWindow(int index) override;

    // One window in the load order: its name for unloadOrder, and an optional handler run when it
    // is unloaded.
    struct Loaded {
        QString name;
        std::function<void()> onUnload;
    };

    FakeServerWindow server;
    FakeSignOnWindow signOn;
    bool serverCreated = false;
    bool signOnCreated = false;
    std::function<void()> onServerCreated; // the server window's load
    FakeMainWindow main;
    bool mainLoaded = false;
    bool busy = false;
    // unloadWindow's index is a position in this list, so removing one entry shifts the later ones
    // down.
    QList<Loaded> loaded;
    QStringList unloadOrder;
};
