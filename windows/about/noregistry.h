#pragma once

#include "registry.h"

// The registry of a platform that has none: every key is missing.
class NoRegistry : public Registry
{
public:
    bool open(Root root, const QString& path, quint32 access, Key& key) override;
    bool read(Key key, const QString& name, Value& value) override;
    void close(Key key) override;
};
