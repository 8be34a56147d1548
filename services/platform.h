#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

// What differs between the desktops the client runs on: where the settings
// store and the trace file live, how the trace is encoded and how files that
// name users are kept from other users. One implementation per platform,
// platform_posix.cpp or platform_windows.cpp, picked by the build; nothing
// else in the client asks which system it runs on.
namespace Platform
{
// Where the per-user settings store of application "Cache Login" lives.
struct SettingsPlace {
    QSettings::Format format;
    QString organization;
    QString application;
};

// Windows: the registry key HKEY_CURRENT_USER\Software\VB and VBA Program
// Settings\Cache Login, where programs of its kind kept their settings, so a
// profile a user already has is read and kept. Elsewhere the INI file
// dorvanel/Cache Login.ini in the user's configuration folder.
SettingsPlace settingsPlace();

// The trace file's folder when the environment variable "Temp" names none:
// Windows always sets it; on Linux the user's cache folder ~/.cache/dorvanel,
// so that no shared folder collects every user's trace.
QString traceFolderWithoutTemp();

// The bytes of a trace entry in the system's 8-bit code page: the ANSI code
// page on Windows (1252 on German systems), UTF-8 on Linux.
QByteArray traceBytes(const QString& text);

// Keeps a file that names users or holds the scrambled password from other
// users: mode 0600 on Linux. On Windows the user's profile folders and
// registry hive are the user's own already, and nothing is changed.
void restrictToOwner(const QString& path);
} // namespace Platform
