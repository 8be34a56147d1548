/*
 * Opens the settings store as a PrivateSettings object, which writes itself back and narrows its
 * file to the owner when destroyed. open() takes the INI file given to setFile when there is one,
 * else the platform's per-user place.
 */
#include "settingsstore.h"

#include "platform.h"

namespace
{
// Written back when it goes, readable by its owner only: the profile holds the
// scrambled password.
class PrivateSettings : public QSettings
{
public:
    using QSettings::QSettings;
    ~PrivateSettings() override
    {
        // sync comes first, so the file exists with its content before its permissions are
        // narrowed.
        sync();
        Platform::restrictToOwner(fileName());
    }
};

QString& overrideFile()
{
    static QString path;
    return path;
}
} // namespace

std::unique_ptr<QSettings> SettingsStore::open()
{
    if (!overrideFile().isEmpty())
        return std::make_unique<PrivateSettings>(overrideFile(), QSettings::IniFormat);
    const Platform::SettingsPlace place = Platform::settingsPlace();
    return std::make_unique<PrivateSettings>(place.format, QSettings::UserScope, place.organization,
                                             place.application);
}

void SettingsStore::setFile(const QString& iniFile)
{
    overrideFile() = iniFile;
}

QString SettingsStore::file()
{
    return open()->fileName();
}
