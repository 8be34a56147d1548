#include "settingsstore.h"

namespace
{
QString& overrideFile()
{
    static QString path;
    return path;
}
} // namespace

std::unique_ptr<QSettings> SettingsStore::open()
{
    if (!overrideFile().isEmpty())
        return std::make_unique<QSettings>(overrideFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("dorvanel"), QStringLiteral("Cache Login"));
}

void SettingsStore::setFile(const QString& iniFile)
{
    overrideFile() = iniFile;
}

QString SettingsStore::file()
{
    return open()->fileName();
}
