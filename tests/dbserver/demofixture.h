#pragma once

#include <maintenance.h>
#include <storage.h>
#include <testbackend.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Takes away what a test left in a PostgreSQL storage (a folder goes by itself).
inline void removeNamespaces(const Storage& storage)
{
    if (!storage.isPostgres())
        return;
    QString error;
    for (const QString& ns : storage.namespaces())
        storage.remove(ns, &error);
}

// An empty storage of its own; its passwords under the key of passwordKeyFile
// (default: a new key in its folder).
struct ScratchStorage {
    explicit ScratchStorage(const QString& passwordKeyFile = QString())
        : storage(dir.path(), TestBackend::freshDatabaseUrl(), passwordKeyFile)
    {
    }
    ~ScratchStorage() { removeNamespaces(storage); }

    QTemporaryDir dir;
    Storage storage;
};

// A storage of its own with the demo namespace QUARNO, made for a fixed day.
// On SQLite the demo database is built once per test program and copied for
// each fixture; on PostgreSQL each fixture has schemas of its own.
struct DemoFixture {
    static inline const QDate kToday = QDate(2026, 3, 15);

    QTemporaryDir dir;
    Storage storage{dir.path(), TestBackend::freshDatabaseUrl()};
    std::unique_ptr<Database> database;

    ~DemoFixture()
    {
        database.reset();
        removeNamespaces(storage);
    }

    static QString templatePath()
    {
        static QTemporaryDir templateDir;
        static const QString path = [] {
            const Storage storage(templateDir.path());
            bool created = false;
            QString error;
            if (!Maintenance::ensureDemo(storage, QStringLiteral("QUARNO"), kToday, &created,
                                         &error))
                qWarning("%s", qPrintable(error));
            return storage.path(QStringLiteral("QUARNO"));
        }();
        return path;
    }

    bool setUp()
    {
        QString error;
        bool created = false;
        if (storage.isPostgres()) {
            if (!Maintenance::ensureDemo(storage, QStringLiteral("QUARNO"), kToday, &created,
                                         &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
        } else if (!QFile::copy(templatePath(), storage.path(QStringLiteral("QUARNO"))) ||
                   !QFile::copy(QFileInfo(templatePath()).dir().filePath("password.key"),
                                storage.passwordKeyFile())) {
            // The passwords were hashed under the template's key.
            return false;
        }
        database = storage.open(QStringLiteral("QUARNO"), &error);
        return database != nullptr;
    }
};
