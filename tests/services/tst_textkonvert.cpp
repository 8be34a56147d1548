/*
 * Table-driven checks of three text helpers. TextKonvert maps between the server's bracket and
 * brace characters and the window's umlauts, with the direction chosen by a mode string and an
 * optional upper-casing. TextErsetzen replaces text, and StrPiece returns the n-th delimited piece
 * or a default. Each *_data slot fills a row table that the matching slot reads with QFETCH and
 * checks with a single call. longTexts and pieceLargeNumbers add long texts and piece numbers in
 * the tens of thousands.
 */
#include "textkonvert.h"

#include <QTest>

class TestTextKonvert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void konvert_data();
    void konvert();
    void longTexts_data();
    void longTexts();
    void ersetzen_data();
    void ersetzen();
    void piece_data();
    void piece();
    void pieceLargeNumbers();
};

void TestTextKonvert::konvert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<QString>("expected");

    // QUARNO maps server characters to window characters: } becomes ü and ~ becomes ß, so Gr}~e
    // reads Grüße.
    QTest::newRow("server to window") << "Gr}~e"
                                      << "QUARNO" << false << "Grüße";
    QTest::newRow("window to server") << "Grüße"
                                      << "GUIQUARNO" << false << "Gr}~e";
    QTest::newRow("all server characters") << "{|}~[\\]õ"
                                           << "QUARNO" << false << "äöüßÄÖÜ§";
    QTest::newRow("all window characters") << "äöüßÄÖÜ§"
                                           << "GUIQUARNO" << false << "{|}~[\\]õ";
    // Any mode other than exactly QUARNO or GUIQUARNO leaves the characters as they are.
    QTest::newRow("unknown mode") << "Gr}~e"
                                  << "XYZ" << false << "Gr}~e";
    QTest::newRow("mode is case-sensitive") << "Gr}~e"
                                            << "quarno" << false << "Gr}~e";
    // Upper-casing happens before the conversion: müller becomes MÜLLER, then Ü becomes ], giving
    // M]LLER.
    QTest::newRow("upper before converting") << "müller"
                                             << "GUIQUARNO" << true << "M]LLER";
    // ß stays ß when upper-cased and then converts to ~, giving STRA~E.
    QTest::newRow("sharp s has no capital") << "straße"
                                            << "GUIQUARNO" << true << "STRA~E";
    // The upper flag still applies when the mode is empty and converts nothing.
    QTest::newRow("upper with unknown mode") << "abc"
                                             << "" << true << "ABC";
    QTest::newRow("empty") << ""
                           << "QUARNO" << false << "";
}

void TestTextKonvert::konvert()
{
    QFETCH(QString, text);
    QFETCH(QString, mode);
    QFETCH(bool, upper);
    QFETCH(QString, expected);
    QCOMPARE(TextKonvert(text, mode, upper), expected);
}

void TestTextKonvert::longTexts_data()
{
    QTest::addColumn<int>("length");
    // Lengths just below 255, at 255 and far past it.
    QTest::newRow("254") << 254;
    QTest::newRow("255") << 255;
    QTest::newRow("10000") << 10000;
}

// Long truck descriptions convert whole, in both directions.
void TestTextKonvert::longTexts()
{
    QFETCH(int, length);
    // Each text is one character repeated, so any cut or dropped character changes the comparison.
    const QString server = QString(length, QLatin1Char('}'));
    const QString window = QString(length, QChar(u'ü'));
    QCOMPARE(TextKonvert(server, QStringLiteral("QUARNO")), window);
    QCOMPARE(TextKonvert(window, QStringLiteral("GUIQUARNO")), server);
    QCOMPARE(TextErsetzen(server, QStringLiteral("}"), QStringLiteral("ü")), window);
}

void TestTextKonvert::ersetzen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    // Every match is replaced, not only the first.
    QTest::newRow("every occurrence") << "a-b-c"
                                      << "-"
                                      << "+"
                                      << "a+b+c";
    // Only the first character of search and of replacement counts: - becomes +, giving a+b,
    // although -x never occurs in the text.
    QTest::newRow("first characters only") << "a-b"
                                           << "-x"
                                           << "+y"
                                           << "a+b";
    QTest::newRow("case-sensitive") << "aAa"
                                    << "a"
                                    << "b"
                                    << "bAb";
    // Replacing a with a does not loop, because the scan moves past each inserted text.
    QTest::newRow("replacement not searched again") << "ab"
                                                    << "a"
                                                    << "a"
                                                    << "ab";
    // An empty search changes nothing, rather than inserting between characters.
    QTest::newRow("empty search leaves text") << "abc"
                                              << ""
                                              << "x"
                                              << "abc";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b"
                                << "";
}

void TestTextKonvert::ersetzen()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(TextErsetzen(text, search, replacement), expected);
}

void TestTextKonvert::piece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("expected");

    // Pieces of A|B||D are counted from 1: piece 1 is A, 2 is B, 3 is empty and 4 is D.
    QTest::newRow("piece 1") << "A|B||D"
                             << "|" << 1 << "x"
                             << "A";
    QTest::newRow("piece 2") << "A|B||D"
                             << "|" << 2 << "x"
                             << "B";
    // An empty piece yields the default, just like a number past the last piece or number 0.
    QTest::newRow("empty piece gives default") << "A|B||D"
                                               << "|" << 3 << "x"
                                               << "x";
    QTest::newRow("piece 4") << "A|B||D"
                             << "|" << 4 << "x"
                             << "D";
    QTest::newRow("beyond last") << "A|B||D"
                                 << "|" << 5 << "x"
                                 << "x";
    QTest::newRow("number 0") << "A|B||D"
                              << "|" << 0 << "x"
                              << "x";
    // A negative number gives the default, which is empty here.
    QTest::newRow("negative number") << "A|B"
                                     << "|" << -1 << ""
                                     << "";
    // An empty text gives an empty result even when a default is given.
    QTest::newRow("empty text ignores default") << ""
                                                << "|" << 1 << "x"
                                                << "";
    QTest::newRow("no delimiter: whole text") << "ABC"
                                              << "|" << 1 << ""
                                              << "ABC";
    // A two-character delimiter is never found, so piece 1 is the whole text.
    QTest::newRow("long delimiter never matches") << "A||B"
                                                  << "||" << 1 << ""
                                                  << "A||B";
    QTest::newRow("empty delimiter never matches") << "A|B"
                                                   << "" << 1 << ""
                                                   << "A|B";
    // In 1  0, with two blanks, piece 2 is the empty text between the blanks, and the default is
    // empty too.
    QTest::newRow("blank pieces of a command line") << "1  0"
                                                    << " " << 2 << ""
                                                    << "";
    // Pieces split at line feeds, so piece 3 is the third row, LKW 1.
    QTest::newRow("line feed rows") << "LS  00004711\n01.12.2026\nLKW 1"
                                    << "\n"
                                    << 3 << ""
                                    << "LKW 1";
    // The record ends with a backquote, so piece 4 is the empty text after it.
    QTest::newRow("backquote record") << "LS`4711`01.12.2026`"
                                      << "`" << 4 << ""
                                      << "";
}

void TestTextKonvert::piece()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(int, number);
    QFETCH(QString, def);
    QFETCH(QString, expected);
    QCOMPARE(StrPiece(text, delimiter, number, def), expected);
}

// Piece numbers past the 16-bit range work like any other.
void TestTextKonvert::pieceLargeNumbers()
{
    QStringList parts;
    // The pieces are the numbers 1 to 40000 joined by commas, so piece n reads n. 32767 and 40000
    // test the range, and 40001 lies past the last piece.
    for (int i = 1; i <= 40000; ++i)
        parts << QString::number(i);
    const QString text = parts.join(QLatin1Char(','));
    QCOMPARE(StrPiece(text, QStringLiteral(","), 32767), QStringLiteral("32767"));
    QCOMPARE(StrPiece(text, QStringLiteral(","), 40000), QStringLiteral("40000"));
    QCOMPARE(StrPiece(text, QStringLiteral(","), 40001, QStringLiteral("d")), QStringLiteral("d"));
}

QTEST_APPLESS_MAIN(TestTextKonvert)
#include "tst_textkonvert.moc"
