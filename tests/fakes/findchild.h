#pragma once

#include <QObject>
#include <QString>
#include <QTest>
#include <type_traits>

// Looks a window's child up by its objectName. A missing child fails the
// running test with the name it looked for and hands back a stand-in, so that
// the test goes on to its end instead of crashing the whole test program.
// Stand-ins live until the program ends; an abstract type has none.
template <typename T> T* findChildOrFail(const QObject* parent, const QString& name)
{
    if (T* found = parent->findChild<T*>(name))
        return found;
    QTest::qFail(
        qPrintable(QStringLiteral("no child \"%1\" in \"%2\"").arg(name, parent->objectName())),
        __FILE__, __LINE__);
    if constexpr (std::is_abstract_v<T>)
        return nullptr;
    else
        return new T;
}
