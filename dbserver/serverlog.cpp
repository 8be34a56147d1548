#include "serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace
{
QMutex g_mutex;

void messageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ServerLog::write(message);
}
} // namespace

void ServerLog::write(const QString& text)
{
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + text +
         QLatin1Char('\n'))
            .toUtf8();
    QMutexLocker lock(&g_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void ServerLog::install()
{
    qInstallMessageHandler(messageHandler);
}
