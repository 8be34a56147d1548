#pragma once

#include <QString>

// What the session routines need of the server list window (FMServer). The
// window implements it; the window registry hands it out, creating the window
// on first use.
class ServerWindowPort
{
public:
    virtual ~ServerWindowPort() = default;

    // Texts of the connection fields "BFIRMA", "BFIL", "BSERVERIP", "BPORT",
    // "BNAMESPACE", "BWJ".
    virtual QString fieldText(const QString& field) const = 0;
    virtual void setFieldText(const QString& field, const QString& text) = 0;
    // Id of the entry the fields show; 255 for none.
    virtual quint8 currentId() const = 0;
    // The idle timer `Lock`.
    virtual void setLockEnabled(bool on) = 0;
    virtual bool lockEnabled() const = 0;
    // Shows the window modally; returns when it is hidden again.
    virtual void showModal() = 0;
    virtual void hideWindow() = 0;
};

// What the session routines need of the sign-on window (FMPass).
class SignOnWindowPort
{
public:
    virtual ~SignOnWindowPort() = default;

    virtual QString passwordText() const = 0; // BPASSWORT
    virtual void setPasswordText(const QString& text) = 0;
    virtual QString userText() const = 0; // BUSER
    virtual void setUserText(const QString& text) = 0;
    virtual void selectPassword() = 0; // FeldMarkieren on BPASSWORT
    virtual bool keinDefaultEintrag() const = 0;
    virtual void setKeinDefaultEintrag(bool on) = 0;
    virtual bool isShown() const = 0;
    // Shows the window modally; returns when it is hidden again.
    virtual void showModal() = 0;
    virtual void hideWindow() = 0;
    // The "Abbruch" action: ends the program.
    virtual void cancel() = 0;
};

// What the session routines need of the main window (FMStart).
class MainWindowPort
{
public:
    virtual ~MainWindowPort() = default;

    virtual bool isShown() const = 0;
    // True unless rows hold unsaved assignments and the user keeps them: asks
    // "Es gibt nicht gespeicherte Zuordnungen. Verwerfen?" with "Nein" as
    // default; before the program ends the question says so.
    virtual bool verwerfenErlaubt(bool programmEnde) = 0;
    // The user signed on anew: renews the caption; when company or branch
    // changed, the truck list is read again and the document list emptied.
    virtual void neuAngemeldet() = 0;
};

// The program's windows as the session routines see them. The application
// installs the implementation over its window registry; without one, there
// are no windows and every request is a no-op.
class WindowAccess
{
public:
    virtual ~WindowAccess() = default;

    // The windows, created (and loaded) on first use; null when the program has none.
    virtual ServerWindowPort* serverWindow() { return nullptr; }
    virtual SignOnWindowPort* signOnWindow() { return nullptr; }
    // The windows only if they are loaded: never created, so nothing connects.
    virtual ServerWindowPort* loadedServerWindow() { return nullptr; }
    virtual SignOnWindowPort* loadedSignOnWindow() { return nullptr; }
    virtual MainWindowPort* mainWindow() { return nullptr; }
    // The application's mouse pointer: hourglass or default.
    virtual void setBusyPointer(bool busy) {}
    // Loaded windows in load order, for the program end.
    virtual int loadedWindowCount() { return 0; }
    // Unloads the window at that position, running its unload handlers.
    virtual void unloadWindow(int index) {}

    static WindowAccess& instance();
    static void setInstance(WindowAccess* access);
};

inline WindowAccess& windows()
{
    return WindowAccess::instance();
}
