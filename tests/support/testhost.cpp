/*
 * Talks to the helper named in DORVANEL_TEST_HOST, one TCP connection per request: ask sends a
 * tab-joined line and collects everything until the helper closes. pdfText goes through the helper
 * when it is named, otherwise it runs pdftotext locally.
 */
#include "testhost.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

QString TestHost::address()
{
    return qEnvironmentVariable("DORVANEL_TEST_HOST");
}

QByteArray TestHost::ask(const QStringList& request, bool* ok, int deadlineMs)
{
    if (ok)
        *ok = false;
    const QString where = address();
    const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
    // No colon, which includes an empty address, means no helper; the answer is empty with *ok
    // false.
    if (colon < 0)
        return {};
    QTcpSocket socket;
    socket.connectToHost(where.left(colon), quint16(where.mid(colon + 1).toUInt()));
    // One deadline covers connecting and reading.
    QDeadlineTimer deadline(deadlineMs);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {};
    socket.write(request.join(QLatin1Char('\t')).toUtf8() + '\n');
    QByteArray answer;
    while (!deadline.hasExpired()) {
        // At least 1 ms, so a nearly expired deadline never passes 0 or -1 to waitForReadyRead.
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            answer += socket.readAll();
        // The helper closing the connection ends the answer; reading once more keeps bytes that
        // arrived with the close.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            answer += socket.readAll();
            if (ok)
                *ok = true;
            return answer;
        }
    }
    // Time ran out before the helper closed: any partial answer is dropped.
    return {};
}

bool TestHost::canReadPdf()
{
    return !address().isEmpty() ||
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

QString TestHost::pdfText(const QString& file, const QStringList& options)
{
    const QStringList arguments = options + QStringList{file, QStringLiteral("-")};
    if (!address().isEmpty()) {
        // The answer: pdftotext's exit code on the first line, then its text.
        bool ok = false;
        const QByteArray answer =
            ask(QStringList{QStringLiteral("pdftotext")} + arguments, &ok, 60000);
        const qsizetype end = answer.indexOf('\n');
        // A missing first line or an exit code other than 0 gives a null text.
        if (!ok || end < 0 || answer.left(end) != "0")
            return {};
        return QString::fromUtf8(answer.mid(end + 1));
    }
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), arguments);
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitStatus() != QProcess::NormalExit ||
        pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}
