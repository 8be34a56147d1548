#include "tracelog.h"

#include "clock.h"
#include "platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TraceLog::filePath()
{
    QString folder = qEnvironmentVariable("Temp");
    // Without "Temp" (most Linux desktops) a folder of the user's own takes its
    // place: in a shared one every user would write, and read, the same file.
    if (folder.isEmpty())
        folder = Platform::traceFolderWithoutTemp();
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
        const QString path = TraceLog::filePath();
        // No folder named by "Temp" is created: a missing one loses the entry,
        // quietly. The user's own folder is made when it is missing.
        if (qEnvironmentVariable("Temp").isEmpty())
            QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        const bool neu = !file.exists();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // The trace names users and servers: for its owner only.
        if (neu)
            Platform::restrictToOwner(path);
        const QString line =
            TraceLog::formatEntry(Clock::instance().now(), ort, ereignis, detail, level) +
            QStringLiteral("\r\n");
        file.write(Platform::traceBytes(line));
    } catch (...) {
        // The trace never disturbs its caller.
    }
}
