#pragma once

#include "registry.h"

#include <QDialog>

#include <functional>
#include <memory>

class QUrl;

// The about box: title, two pictures, the team's mail and web links, "OK" and
// "&Systeminfo...". It has no state of its own; OK, Enter and Esc close it.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    // Shows a message with an OK button and no icon.
    using MessageHook = std::function<void(const QString& title, const QString& text)>;
    // Starts the program at the path in a normal, focused window; false when it cannot.
    using ProgramStarter = std::function<bool(const QString& path)>;
    using FileExists = std::function<bool(const QString& path)>;
    using UrlOpener = std::function<bool(const QUrl& url)>;

    // Replace how the box reaches the platform; an empty function (or a null
    // registry) puts the default back.
    static void setMessageHook(MessageHook hook);
    static void setProgramStarter(ProgramStarter starter);
    static void setFileExists(FileExists check);
    static void setUrlOpener(UrlOpener opener);
    static void setRegistry(std::shared_ptr<Registry> registry);

    explicit frmAbout(QWidget* parent = nullptr);

    // Starts the system information program found in the registry, or says
    // that it is not available.
    void StartSysInfo();

    // Reads a text or number value below the root into keyVal and returns
    // true. A missing key or value, or one longer than 1024 bytes, gives false
    // and an empty keyVal. A value of another type counts as found and leaves
    // keyVal as it was.
    bool GetKeyValue(Registry::Root keyRoot, const QString& keyName, const QString& subKeyRef,
                     QString& keyVal);

private:
    void cmdOK_Click();
    void cmdSysInfo_Click();
    void showUnavailable();
};
