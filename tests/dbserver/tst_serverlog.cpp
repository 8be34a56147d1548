/*
 * Checks ServerLog::escaped against a table of client texts and the exact strings expected in the
 * log. Printable text passes through unchanged, including umlauts, symbols and emoji. Line breaks,
 * tabs, NUL, DEL, ESC, C1 controls, Unicode line and paragraph separators, the direction override
 * and lone surrogates turn into visible escapes.
 */
#include <serverlog.h>

#include <QtTest>

// What clients send reaches the log as one line and never as a terminal's
// control sequence.
class TestServerLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escaped_data();
    void escaped();
};

void TestServerLog::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    // Pipe, bracket and quote characters are printable, so they are kept as they are.
    QTest::newRow("plain text stays") << QStringLiteral("Namespace QUARNO, Benutzer \"1||M]L\"")
                                      << QStringLiteral("Namespace QUARNO, Benutzer \"1||M]L\"");
    QTest::newRow("umlauts and symbols stay")
        << QStringLiteral("Bäcker § 3 € 😀") << QStringLiteral("Bäcker § 3 € 😀");
    // Unescaped, the newline would start a second log line that looks like a timestamped entry of
    // its own.
    QTest::newRow("a newline forges no line")
        << QStringLiteral("X\n2026-03-15 10:00:00.000 Passwort richtig")
        << QStringLiteral("X\\x0a2026-03-15 10:00:00.000 Passwort richtig");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\x0db");
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[2J\x1b]0;titel\x07")
                                     << QStringLiteral("\\x1b[2J\\x1b]0;titel\\x07");
    // fromLatin1 with the explicit length 6 keeps the embedded NUL and the characters after it.
    QTest::newRow("tab, NUL and DEL")
        << QString::fromLatin1("a\tb\0c\x7f", 6) << QStringLiteral("a\\x09b\\x00c\\x7f");
    QTest::newRow("C1 control (CSI)")
        << QString(QChar(0x9b)) + QStringLiteral("31m") << QStringLiteral("\\x9b31m");
    QTest::newRow("line and paragraph separators")
        << QString(QChar(0x2028)) + QChar(0x2029) << QStringLiteral("\\u{2028}\\u{2029}");
    QTest::newRow("writing direction turned")
        << QStringLiteral("abc") + QChar(0x202e) + "cba" << QStringLiteral("abc\\u{202e}cba");
    // A high surrogate without its low partner is escaped by its code unit. The emoji row above, a
    // valid pair, is not.
    QTest::newRow("lone surrogate")
        << QString(QChar(0xd800)) + QStringLiteral("x") << QStringLiteral("\\u{d800}x");
}

void TestServerLog::escaped()
{
    QFETCH(QString, text);
    QTEST(ServerLog::escaped(text), "logged");
}

QTEST_GUILESS_MAIN(TestServerLog)
#include "tst_serverlog.moc"
