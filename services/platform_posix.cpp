/*
 * Linux side of the platform functions: settings in an INI file in the user's configuration place,
 * the trace in the user's cache folder as UTF-8, and files narrowed to read and write by their
 * owner alone.
 */
#include "platform.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>

Platform::SettingsPlace Platform::settingsPlace()
{
    return {QSettings::IniFormat, QStringLiteral("dorvanel"), QStringLiteral("Cache Login")};
}

QString Platform::traceFolderWithoutTemp()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/dorvanel");
}

QByteArray Platform::traceBytes(const QString& text)
{
    return text.toUtf8();
}

void Platform::restrictToOwner(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
