/*
 * Fuzz target for the frame reader. The input stream is read once in one piece and once in chunks
 * whose size is set by the first byte, and both reads must yield the same list of messages and
 * errors. Every message read must then re-encode to a frame that reads back to the same CBOR
 * bytes, with nothing left buffered.
 */
#include "fuzzentries.h"

#include <frame.h>

#include <QList>

namespace
{
// 1048576 bytes, used as the limit for every reader here.
constexpr qint64 kMaxMessage = 1 << 20;

struct Outcome {
    Frame::Reader::Result result;
    QByteArray message; // the message re-encoded, or the error text
    QCborValue value;   // the message
    // Only the result and the bytes are compared; the decoded value is kept for re-encoding but
    // takes no part in equality.
    bool operator==(const Outcome& other) const
    {
        return result == other.result && message == other.message;
    }
};

// Everything the reader makes of the stream when it arrives in pieces of chunk bytes.
QList<Outcome> readAll(const QByteArray& stream, qsizetype chunk)
{
    Frame::Reader reader(kMaxMessage);
    QList<Outcome> outcomes;
    for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
        reader.append(stream.mid(pos, chunk));
        // After each append, every result that is now complete is drained before the next piece
        // arrives; NeedMore ends the drain.
        for (;;) {
            QCborValue message;
            QString error;
            const Frame::Reader::Result result = reader.next(&message, &error);
            if (result == Frame::Reader::Result::NeedMore)
                break;
            outcomes.append(
                {result,
                 result == Frame::Reader::Result::Message ? message.toCbor() : error.toUtf8(),
                 message});
            // Reading stops at the first error, so both cuttings are compared up to and including
            // that error.
            if (result == Frame::Reader::Result::Error)
                return outcomes;
        }
    }
    return outcomes;
}
} // namespace

int Fuzz::frame(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses how the stream is cut into network reads.
    const qsizetype chunk = 1 + data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const QList<Outcome> whole = readAll(stream, qMax<qsizetype>(1, stream.size()));
    // The chunk size runs from 1 to 256: with a first byte of 3, a ten-byte stream arrives as 4, 4
    // and 2 bytes.
    const QList<Outcome> pieces = readAll(stream, chunk);
    if (whole != pieces)
        fail("frame", QStringLiteral("Ergebnis hängt von der Stückelung ab (%1 gegen %2)")
                          .arg(whole.size())
                          .arg(pieces.size()));

    // Every message read survives its own encoding unchanged.
    for (const Outcome& outcome : whole) {
        if (outcome.result != Frame::Reader::Result::Message)
            continue;
        const QByteArray encoded = Frame::encode(outcome.value);
        Frame::Reader again(kMaxMessage);
        again.append(encoded);
        QCborValue message;
        QString error;
        if (again.next(&message, &error) != Frame::Reader::Result::Message)
            fail("frame", QStringLiteral("eigene Kodierung nicht lesbar: %1").arg(error));
        if (message.toCbor() != outcome.message)
            fail("frame", QStringLiteral("Kodierung nicht stabil"));
        if (again.buffered() != 0)
            fail("frame", QStringLiteral("Rest nach eigener Nachricht"));
    }
    return 0;
}
