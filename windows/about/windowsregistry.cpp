/*
 * Maps the Registry interface onto the Win32 registry functions. An opened key handle travels to
 * callers as an integer Key and is turned back into a handle on each read and close.
 */
#include "windowsregistry.h"

#include <windows.h>

namespace
{
HKEY rootKey(Registry::Root root)
{
    switch (root) {
    case Registry::Root::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case Registry::Root::CurrentUser:
        return HKEY_CURRENT_USER;
    case Registry::Root::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case Registry::Root::Users:
        return HKEY_USERS;
    }
    // Reached only for a value outside the enumeration.
    return HKEY_LOCAL_MACHINE;
}

HKEY handle(Registry::Key key)
{
    return reinterpret_cast<HKEY>(static_cast<quintptr>(key));
}
} // namespace

std::shared_ptr<Registry> nativeRegistry()
{
    return std::make_shared<WindowsRegistry>();
}

bool WindowsRegistry::open(Root root, const QString& path, quint32 access, Key& key)
{
    HKEY opened = nullptr;
    // The path goes to the ANSI function in the local 8-bit encoding.
    if (RegOpenKeyExA(rootKey(root), path.toLocal8Bit().constData(), 0, REGSAM(access), &opened) !=
        ERROR_SUCCESS)
        return false;
    key = static_cast<Key>(reinterpret_cast<quintptr>(opened));
    return true;
}

bool WindowsRegistry::read(Key key, const QString& name, Value& value)
{
    // Asks for the size first: a value of any length is read whole, and the
    // caller decides what is too long.
    DWORD type = 0;
    DWORD size = 0;
    const QByteArray valueName = name.toLocal8Bit();
    // The first query passes no buffer and only learns the type and the size in bytes.
    if (RegQueryValueExA(handle(key), valueName.constData(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return false;
    QByteArray data(qsizetype(size), '\0');
    if (RegQueryValueExA(handle(key), valueName.constData(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    // The second query reports the bytes it actually wrote, which may be fewer than the size asked
    // for; if the value grew in between, the query fails and read returns false.
    data.truncate(qsizetype(size));
    value.type = quint32(type);
    value.data = data;
    return true;
}

void WindowsRegistry::close(Key key)
{
    // A zero key is not a handle and is not closed.
    if (key)
        RegCloseKey(handle(key));
}
