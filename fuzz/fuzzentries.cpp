/*
 * Looks up fuzz targets by folder name in a fixed table and supplies their shared setup. That
 * setup covers stopping on a broken property, a single QCoreApplication, and scratch folders that
 * live until the process ends.
 */
#include "fuzzentries.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>

namespace
{
struct Target {
    const char* name;
    Fuzz::Entry entry;
};

constexpr Target kTargets[] = {
    {"frame", Fuzz::frame},
    {"session", Fuzz::session},
    {"interpreter", Fuzz::interpreter},
    {"connectionstring", Fuzz::connectionString},
    {"datafile", Fuzz::dataFile},
    {"text", Fuzz::text},
};
} // namespace

Fuzz::Entry Fuzz::entry(const QString& target)
{
    for (const Target& t : kTargets) {
        // Linear search over the six-entry table; the name must match exactly, case included.
        if (target == QLatin1String(t.name))
            return t.entry;
    }
    return nullptr;
}

QStringList Fuzz::targets()
{
    QStringList names;
    for (const Target& t : kTargets)
        names.append(QString::fromLatin1(t.name));
    return names;
}

void Fuzz::fail(const char* target, const QString& what)
{
    qFatal("fuzz %s: %s", target, qPrintable(what));
}

void Fuzz::ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // These are static because QCoreApplication keeps using argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "dorvanel-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

QString Fuzz::scratchFolder()
{
    // The static deque keeps every folder alive, and its emplace_back never moves earlier
    // elements. Earlier paths therefore stay valid until the destructors remove the folders at
    // exit.
    static std::deque<QTemporaryDir> folders;
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        folders.emplace_back(QStringLiteral("/dev/shm/dorvanel-fuzz-XXXXXX"));
    else
        folders.emplace_back();
    if (!folders.back().isValid())
        fail("setup", QStringLiteral("kein temporärer Ordner"));
    return folders.back().path();
}
