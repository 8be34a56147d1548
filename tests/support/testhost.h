#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What tests need of the Linux machine they run on beyond themselves: a real
// dorvanel-server (serverprocess.h) and the text of a printed PDF file
// (pdftotext from poppler-utils).
//
// The Windows build's tests run under Wine, where no Linux program can be
// started. For them scripts/windows/test.sh starts dorvanel-test-host, a small
// Linux program on 127.0.0.1, and names it in the environment variable
// DORVANEL_TEST_HOST ("127.0.0.1:port"); the tests then ask it to start, stop
// and read servers and to run pdftotext. Without the variable tests do it
// themselves.
namespace TestHost
{
// "address:port" of the helper, empty when the tests do it themselves.
QString address();

// One request to the helper: the fields of one line; the answer is all it
// sends back before it closes. Empty with *ok false when it cannot be reached
// within the deadline.
QByteArray ask(const QStringList& request, bool* ok = nullptr, int deadlineMs = 120000);

// The text pdftotext makes of the file with these options ("-layout"); a null
// text when pdftotext is missing or fails.
QString pdfText(const QString& file, const QStringList& options = {});
// Whether pdfText() can work here (pdftotext installed, or the helper named).
bool canReadPdf();
} // namespace TestHost
