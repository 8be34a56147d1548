#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The per-user settings store of application "Cache Login", kept as a plain
// INI file. Each use opens it and writes it back when the object goes, so a
// value set is on disk before the program can end.
namespace SettingsStore
{
std::unique_ptr<QSettings> open();

// Tests (and an operator who wants it elsewhere) point the store at a file.
// An empty path restores the per-user default location.
void setFile(const QString& iniFile);
QString file();
} // namespace SettingsStore
