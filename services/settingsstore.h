#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The per-user settings store of application "Cache Login": the registry on
// Windows, a plain INI file elsewhere (services/platform.h). Each use opens it
// and writes it back when the object goes, so a value set is stored before the
// program can end.
namespace SettingsStore
{
std::unique_ptr<QSettings> open();

// Tests (and an operator who wants it elsewhere) point the store at an INI
// file. An empty path restores the per-user default place.
void setFile(const QString& iniFile);
QString file();
} // namespace SettingsStore
