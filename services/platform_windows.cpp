#include "platform.h"

#include <QDir>

#include <windows.h>

Platform::SettingsPlace Platform::settingsPlace()
{
    // QSettings' native format on Windows is the registry: the key
    // <organization>\<application> under HKEY_CURRENT_USER\Software, and the
    // group "Login" its subkey.
    return {QSettings::NativeFormat, QStringLiteral("VB and VBA Program Settings"),
            QStringLiteral("Cache Login")};
}

QString Platform::traceFolderWithoutTemp()
{
    return QDir::tempPath();
}

QByteArray Platform::traceBytes(const QString& text)
{
    // The ANSI code page, as the support tools that read the trace expect;
    // characters it lacks become its default character.
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    if (length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                         nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

void Platform::restrictToOwner(const QString&) {}
