// Under Wine dorvanel-test-host owns the servers' storage and removes it when
// it stops them (serverprocess_host.cpp); the tests never read it directly.
#include "testbackend.h"

void TestBackend::removeAll(const QString&, const QString&) {}
