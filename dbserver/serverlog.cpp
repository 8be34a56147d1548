/*
 * Writes log lines to stderr. Each text is escaped, prefixed with the local time to the
 * millisecond and ended with a newline, then written and flushed while one process-wide mutex is
 * held, so lines from different threads never interleave. install() points Qt's message handler at
 * write(), so qDebug and qWarning output takes the same path.
 */
#include "serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace
{
QMutex g_mutex;

// The message type and context are dropped: every Qt message becomes a plain log line.
void messageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ServerLog::write(message);
}

bool printable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}
} // namespace

QString ServerLog::escaped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (printable(c))
            result += QStringView(text).mid(i, units);
        else if (c <= 0xFF)
            result += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            result += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        i += units - 1;
    }
    return result;
}

void ServerLog::write(const QString& text)
{
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) +
         escaped(text) + QLatin1Char('\n'))
            .toUtf8();
    // Only the output is locked; the line is built beforehand.
    QMutexLocker lock(&g_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void ServerLog::install()
{
    qInstallMessageHandler(messageHandler);
}
