#pragma once

#include "registry.h"

// The Windows registry through advapi32: keys opened with RegOpenKeyExA, values
// read with RegQueryValueExA (text in the ANSI code page), closed with RegCloseKey.
class WindowsRegistry : public Registry
{
public:
    bool open(Root root, const QString& path, quint32 access, Key& key) override;
    bool read(Key key, const QString& name, Value& value) override;
    void close(Key key) override;
};
