/*
 * Tests the wire protocol's framing and value layers with Qt Test. Output of Frame::encode, or
 * frames built by hand, is fed to Frame::Reader whole, in pieces, several at once or damaged. The
 * reader must yield each message once, ask for more on partial input, and stay failed after bad
 * input. A second group sends texts with U+FEFF or U+FFFE in several positions through a frame and
 * checks they come back unchanged. The last group checks how WireValue maps between QVariant and
 * CBOR, and which values it refuses in each direction.
 */
#include <frame.h>
#include <messages.h>
#include <wirevalue.h>

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QTest>
#include <QtEndian>

class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameRoundTripInChunks_data();
    void frameRoundTripInChunks();
    void severalMessagesInOneBuffer();
    void badFrames_data();
    void badFrames();
    void readerStaysFailed();
    void textsCrossExactly_data();
    void textsCrossExactly();
    void chunkedTextsCrossExactly_data();
    void chunkedTextsCrossExactly();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void dateTravelsAsTaggedDate();
    void unsupportedValues_data();
    void unsupportedValues();
    void unreadableWireValues_data();
    void unreadableWireValues();
};

namespace
{
// Shared message: an operation, an id and arguments that mix a non-ASCII text, an integer and a
// date wrapped by WireValue. One frame thus covers a text, a number and a tagged value.
QCborMap sampleMessage()
{
    QCborMap map;
    map.insert(Wire::Key::Op, Wire::Op::Invoke);
    map.insert(Wire::Key::Id, 42);
    map.insert(Wire::Key::Args,
               QCborArray{QStringLiteral("Grüße"), 7, WireValue::fromDate(QDate(2026, 1, 5))});
    return map;
}

// Builds a frame by hand as a 4-byte big-endian length followed by the payload. The length is a
// parameter rather than payload.size(), so a test can declare a size that does not match the
// bytes.
QByteArray withHeader(const QByteArray& payload, quint32 length)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, frame.data());
    return frame + payload;
}
} // namespace

void TestProtocol::frameRoundTripInChunks_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("whole") << 100000;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("three bytes") << 3;
}

void TestProtocol::frameRoundTripInChunks()
{
    QFETCH(int, chunk);
    const QByteArray frame = Frame::encode(sampleMessage());
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    QCborValue message;
    QString error;
    int messages = 0;
    // Appends chunk bytes at a time and asks for a message after each piece. With chunk 3 and a
    // 40-byte frame, the pieces start at 0, 3, …, 39, and only the piece starting at 39 completes
    // the frame.
    for (qsizetype pos = 0; pos < frame.size(); pos += chunk) {
        reader.append(frame.mid(pos, chunk));
        const auto result = reader.next(&message, &error);
        QVERIFY2(result != Frame::Reader::Result::Error, qPrintable(error));
        if (result == Frame::Reader::Result::Message) {
            ++messages;
            // The message may appear only on the piece that completes the frame. Reporting it
            // earlier would mean the reader decoded before all the bytes were there.
            QCOMPARE(pos + chunk >= frame.size(), true);
        }
    }
    QCOMPARE(messages, 1);
    QCOMPARE(message.toMap(), sampleMessage());
    // After the only frame has been consumed, no bytes may be left in the reader.
    QCOMPARE(reader.buffered(), 0);
}

void TestProtocol::severalMessagesInOneBuffer()
{
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    QCborMap second;
    second.insert(Wire::Key::Id, 2);
    // Two frames and two stray bytes arrive in one append. Two bytes are fewer than a 4-byte
    // header, so once both messages are out the reader must report NeedMore, not Error.
    reader.append(Frame::encode(sampleMessage()) + Frame::encode(second) + QByteArray("\0\0", 2));
    QCborValue message;
    QString error;
    QCOMPARE(reader.next(&message, &error), Frame::Reader::Result::Message);
    QCOMPARE(message.toMap(), sampleMessage());
    QCOMPARE(reader.next(&message, &error), Frame::Reader::Result::Message);
    QCOMPARE(message.toMap(), second);
    QCOMPARE(reader.next(&message, &error), Frame::Reader::Result::NeedMore);
}

void TestProtocol::badFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("tooLarge");
    const QByteArray valid = sampleMessage().toCborValue().toCbor();
    // The reader below allows 1024 bytes, so a declared length of 1025 is one over the limit. It
    // must fail from the header alone, with no payload present, and set tooLarge.
    QTest::newRow("length above maximum") << withHeader(QByteArray(), 1025) << true;
    QTest::newRow("length 4 GiB") << withHeader(QByteArray(), 0xFFFFFFFFu) << true;
    QTest::newRow("not CBOR") << withHeader("\xff\xff\xff", 3) << false;
    // The declared length matches the shortened bytes, so the frame is complete but its single
    // CBOR item is cut off. This is a content error, not a size error.
    QTest::newRow("truncated item")
        << withHeader(valid.left(valid.size() - 2), quint32(valid.size() - 2)) << false;
    // A frame holds exactly one item, so a second valid item after the first is rejected.
    QTest::newRow("two items in one frame")
        << withHeader(valid + valid, quint32(2 * valid.size())) << false;
    QTest::newRow("bad UTF-8 after a byte order mark")
        << withHeader("\x65\xef\xbb\xbf\xc3\x28", 6) << false;
}

void TestProtocol::badFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, tooLarge);
    Frame::Reader reader(1024);
    reader.append(bytes);
    QCborValue message;
    QString error;
    QCOMPARE(reader.next(&message, &error), Frame::Reader::Result::Error);
    QVERIFY(!error.isEmpty());
    // tooLarge separates a refused length from bad content; only the first two rows expect it to
    // be set.
    QCOMPARE(reader.tooLarge(), tooLarge);
}

void TestProtocol::readerStaysFailed()
{
    Frame::Reader reader(1024);
    reader.append(withHeader("\xff", 1));
    QCborValue message;
    QString error;
    QCOMPARE(reader.next(&message, &error), Frame::Reader::Result::Error);
    // After an error the reader keeps failing: even a valid frame appended later yields Error, so
    // reading cannot resume after a broken frame.
    reader.append(Frame::encode(sampleMessage()));
    QCOMPARE(reader.next(&message, &error), Frame::Reader::Result::Error);
}

// A text arrives as it was sent, wherever it stands in a message: a leading
// U+FEFF is part of it, not a byte order mark to drop (an address, a name).
void TestProtocol::textsCrossExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("leading U+FEFF") << QString(QChar(0xFEFF) + QStringLiteral("10.0.0.5"));
    QTest::newRow("only U+FEFF") << QString(QChar(0xFEFF));
    QTest::newRow("two leading U+FEFF") << (QString(2, QChar(0xFEFF)) + QStringLiteral("M}ller"));
    QTest::newRow("leading U+FFFE") << QString(QChar(0xFFFE) + QStringLiteral("x"));
    QTest::newRow("U+FEFF inside") << (QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b"));
    QTest::newRow("umlauts") << QStringLiteral("Grüße");
}

void TestProtocol::textsCrossExactly()
{
    QFETCH(QString, text);
    QCborMap props;
    // The text is used as a map key as well as a value, so keys are checked as well as values.
    props.insert(text, text);
    QCborMap nested;
    nested.insert(QStringLiteral("k"), QCborArray{text});
    QCborMap message = sampleMessage();
    // The text stands at the top level of Args, inside a nested array and inside a map. Its
    // neighbours are null, a byte array, a date and a double, so the test also shows that nothing
    // around it changes how it decodes.
    message.insert(Wire::Key::Args, QCborArray{text, QCborArray{text, 7}, nested, QCborValue(),
                                               QByteArray("\xef\xbb\xbf"),
                                               WireValue::fromDate(QDate(2026, 1, 5)), 1.5});
    message.insert(Wire::Key::Props, props);
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    reader.append(Frame::encode(message));
    QCborValue received;
    QString error;
    QCOMPARE(reader.next(&received, &error), Frame::Reader::Result::Message);
    // The whole map must compare equal. The checks after it then pin down the text at index 0, the
    // date at index 5 and the key lookup in Props one by one.
    QCOMPARE(received.toMap(), message);
    const QCborArray args = received.toMap().value(Wire::Key::Args).toArray();
    QCOMPARE(args.at(0).toString(), text);
    QCOMPARE(WireValue::toDate(args.at(5)), QDate(2026, 1, 5));
    QCOMPARE(received.toMap().value(Wire::Key::Props).toMap().value(text).toString(), text);
}

// A text sent in pieces (an indefinite-length string) comes out whole, each
// piece's bytes as they are.
void TestProtocol::chunkedTextsCrossExactly_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("text");
    QTest::newRow("mark in the first piece")
        << QByteArray("\x7f\x63\xef\xbb\xbf\x62\x61\x62\xff", 9)
        << (QChar(0xFEFF) + QStringLiteral("ab"));
    QTest::newRow("mark in the second piece") << QByteArray("\x7f\x61\x61\x63\xef\xbb\xbf\xff", 8)
                                              << (QStringLiteral("a") + QChar(0xFEFF));
}

void TestProtocol::chunkedTextsCrossExactly()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, text);
    // A map {"t": item}.
    const QByteArray payload = QByteArray("\xa1\x61\x74", 3) + item;
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    // The frame is built by hand, so the reader gets exactly these item bytes; the header carries
    // the payload's real size.
    reader.append(withHeader(payload, quint32(payload.size())));
    QCborValue received;
    QString error;
    QCOMPARE(reader.next(&received, &error), Frame::Reader::Result::Message);
    QCOMPARE(received.toMap().value(QStringLiteral("t")).toString(), text);
}

void TestProtocol::valueRoundTrip_data()
{
    QTest::addColumn<QVariant>("sent");
    QTest::addColumn<QVariant>("received");
    QTest::newRow("text") << QVariant(QStringLiteral("Gr}~e § ä"))
                          << QVariant(QStringLiteral("Gr}~e § ä"));
    QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString());
    // Integers of every width shown, and bool too, come back as qint64, so true arrives as the
    // integer 1 rather than as a bool.
    QTest::newRow("int") << QVariant(1) << QVariant(qint64(1));
    QTest::newRow("short") << QVariant::fromValue(short(-3)) << QVariant(qint64(-3));
    QTest::newRow("large") << QVariant(qint64(1) << 40) << QVariant(qint64(1) << 40);
    QTest::newRow("bool") << QVariant(true) << QVariant(qint64(1));
    QTest::newRow("double") << QVariant(2.5) << QVariant(2.5);
    QTest::newRow("date") << QVariant(QDate(2026, 2, 28)) << QVariant(QDate(2026, 2, 28));
    QTest::newRow("null") << QVariant() << QVariant();
}

void TestProtocol::valueRoundTrip()
{
    QFETCH(QVariant, sent);
    QFETCH(QVariant, received);
    const std::optional<QCborValue> wire = WireValue::fromVariant(sent);
    QVERIFY(wire);
    // Through bytes, as on the wire.
    const std::optional<QVariant> back = WireValue::toVariant(QCborValue::fromCbor(wire->toCbor()));
    QVERIFY(back);
    // The type is compared first because QVariant equality can hold across types, for example int
    // 1 against qint64 1, and that would hide a change of type.
    QCOMPARE(back->typeId(), received.typeId());
    QCOMPARE(*back, received);
}

void TestProtocol::dateTravelsAsTaggedDate()
{
    // A QDate goes out as a CBOR tag with number WireValue::kDateTag, carrying the date as an ISO
    // text.
    const QCborValue wire = *WireValue::fromVariant(QDate(2026, 1, 5));
    QVERIFY(wire.isTag());
    QCOMPARE(quint64(wire.tag()), WireValue::kDateTag);
    QCOMPARE(wire.taggedValue().toString(), QStringLiteral("2026-01-05"));
    // The text alone stays a text.
    QCOMPARE(WireValue::toVariant(QCborValue(QStringLiteral("2026-01-05")))->typeId(),
             int(QMetaType::QString));
}

void TestProtocol::unsupportedValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("bytes") << QVariant(QByteArray("x"));
    // An invalid QDate is refused just like the types that have no wire form.
    QTest::newRow("invalid date") << QVariant(QDate());
    QTest::newRow("date time") << QVariant(QDateTime::currentDateTime());
    QTest::newRow("list") << QVariant(QVariantList{1});
    // 2^63 does not fit in a qint64, the widest integer valueRoundTrip gets back, and fromVariant
    // returns an empty optional for it.
    QTest::newRow("huge unsigned") << QVariant(quint64(1) << 63);
}

void TestProtocol::unsupportedValues()
{
    QFETCH(QVariant, value);
    QVERIFY(!WireValue::fromVariant(value));
}

void TestProtocol::unreadableWireValues_data()
{
    // Every row must make toVariant return nothing. The date rows cover an impossible month and
    // day, a day missing in a non-leap year, year zero, a one-digit month, a wrong separator, a
    // trailing space, a sign, a letter, a five-digit year and a full-width digit.
    QTest::addColumn<QCborValue>("value");
    QTest::newRow("bytes") << QCborValue(QByteArray("x"));
    QTest::newRow("array") << QCborValue(QCborArray{1});
    // Only the date tag is read, so a different tag around the same text is rejected.
    QTest::newRow("other tag") << QCborValue(QCborTag(1005), QStringLiteral("2026-01-05"));
    // The date's text is YYYY-MM-DD of a day that exists, nothing else.
    for (const char* text :
         {"2026-13-45", "2026-02-29", "0000-01-01", "2026-1-05", "2026/01/05", "2026-01-05 ",
          "+026-01-05", "2026-0a-05", "20260-1-05", "２026-01-05"})
        QTest::addRow("date tag with \"%s\"", text)
            << QCborValue(QCborTag(1004), QString::fromUtf8(text));
    // The date tag must carry text; a number inside it is rejected.
    QTest::newRow("date tag with number") << QCborValue(QCborTag(1004), 20260105);
}

void TestProtocol::unreadableWireValues()
{
    QFETCH(QCborValue, value);
    // A refusal is an empty optional, unlike a sent null, which valueRoundTrip shows coming back
    // as a present but null QVariant.
    QVERIFY(!WireValue::toVariant(value));
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
