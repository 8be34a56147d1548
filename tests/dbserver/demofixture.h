#pragma once

#include <maintenance.h>
#include <storage.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A temporary data folder with the demo namespace QUARNO, made for a fixed day.
// The demo database is built once per test program and copied for each fixture.
struct DemoFixture {
    static inline const QDate kToday = QDate(2026, 3, 15);

    QTemporaryDir dir;
    Storage storage{dir.path()};
    std::unique_ptr<Database> database;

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
        if (!QFile::copy(templatePath(), storage.path(QStringLiteral("QUARNO"))))
            return false;
        QString error;
        database = storage.open(QStringLiteral("QUARNO"), &error);
        return database != nullptr;
    }
};
