#pragma once

#include <QString>

namespace Wire
{
// A namespace's name, as client and server both take it: 1 to 64 letters,
// digits, "_", "%" or "-".
bool isValidNamespace(const QString& name);
} // namespace Wire
