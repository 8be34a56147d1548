#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// Read access to a hierarchical key/value registry of the operating system.
// The about box finds the system information program through it; tests fake it.
class Registry
{
public:
    enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

    // Value types as the registry numbers them.
    enum ValueType : quint32 { RegSz = 1, RegExpandSz = 2, RegBinary = 3, RegDword = 4 };

    // Access rights asked for when opening a key.
    static constexpr quint32 KeyRead = 0x20019;
    static constexpr quint32 KeyAllAccess = 0x2003F;

    using Key = quint64;

    struct Value {
        quint32 type = RegBinary;
        QByteArray data; // the raw bytes, text as 8-bit characters
    };

    virtual ~Registry() = default;

    // Opens the key path below the root; false when it is missing or access is refused.
    virtual bool open(Root root, const QString& path, quint32 access, Key& key) = 0;
    // Reads a value of an open key; false when there is no such value.
    virtual bool read(Key key, const QString& name, Value& value) = 0;
    virtual void close(Key key) = 0;
};

// The registry of the system the program runs on: the Windows registry
// (windowsregistry.cpp), or none where there is none (noregistry.cpp).
std::shared_ptr<Registry> nativeRegistry();
