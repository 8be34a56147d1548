#include "tracelog.h"

#include "clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringEncoder>

QString TraceLog::filePath()
{
    QString folder = qEnvironmentVariable("Temp");
    // Without "Temp" (most Linux desktops) the temporary folder takes its place,
    // not the root of the file system.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("dorvanel.nlt"));
}

QString TraceLog::formatEntry(const QDateTime& when, const QString& ort, const QString& ereignis,
                              const QString& detail, quint8 level)
{
    // Support tools read this stamp: the trailing "MS" is month and second again,
    // without leading zeros, not milliseconds.
    const QString stamp = when.toString(QStringLiteral("dd.MM.yy HH:mm:ss.")) +
                          QString::number(when.date().month()) +
                          QString::number(when.time().second());
    return QLatin1Char('"') + stamp + QLatin1Char(';') + ort + QLatin1Char(';') + ereignis +
           QLatin1Char(';') + detail + QLatin1Char(';') + QString::number(level) + QLatin1Char('"');
}

void VerlaufSchreiben(const QString& ort, const QString& ereignis, const QString& detail,
                      quint8 level)
{
    try {
        QFile file(TraceLog::filePath());
        // No folder is created: a missing one loses the entry, quietly.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QString line =
            TraceLog::formatEntry(Clock::instance().now(), ort, ereignis, detail, level) +
            QStringLiteral("\r\n");
        QStringEncoder encode(QStringEncoder::System);
        file.write(encode(line));
    } catch (...) {
        // The trace never disturbs its caller.
    }
}
