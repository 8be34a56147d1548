#include "settingsstore.h"

#include <QFile>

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
        sync();
        QFile::setPermissions(fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    return std::make_unique<PrivateSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("dorvanel"),
                                             QStringLiteral("Cache Login"));
}

void SettingsStore::setFile(const QString& iniFile)
{
    overrideFile() = iniFile;
}

QString SettingsStore::file()
{
    return open()->fileName();
}
