/*
 * Registry for systems without one: opening any key fails, so every lookup reports missing.
 */
#include "noregistry.h"

std::shared_ptr<Registry> nativeRegistry()
{
    return std::make_shared<NoRegistry>();
}

bool NoRegistry::open(Root, const QString&, quint32, Key&)
{
    return false;
}

bool NoRegistry::read(Key, const QString&, Value&)
{
    return false;
}

void NoRegistry::close(Key) {}
