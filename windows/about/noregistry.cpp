#include "noregistry.h"

bool NoRegistry::open(Root, const QString&, quint32, Key&)
{
    return false;
}

bool NoRegistry::read(Key, const QString&, Value&)
{
    return false;
}

void NoRegistry::close(Key) {}
