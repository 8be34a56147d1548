#include "frame.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QStringDecoder>
#include <QtEndian>

namespace
{
// Qt's CBOR decoder drops a byte order mark (U+FEFF) at the start of a text:
// a leading U+FEFF that a client sent would be lost. A message whose bytes
// hold one anywhere is decoded again with readExactly().
constexpr char kUtf8Mark[] = "\xef\xbb\xbf";

// The item at the reader, which Qt's decoder has read without error: texts
// decoded from their bytes as they are, everything else as Qt does.
QCborValue readExactly(QCborStreamReader& reader)
{
    switch (reader.type()) {
    case QCborStreamReader::String: {
        QByteArray utf8;
        QCborStreamReader::StringResult<qsizetype> piece;
        do {
            const qsizetype size = qMax<qsizetype>(0, reader.currentStringChunkSize());
            const qsizetype before = utf8.size();
            utf8.resize(before + size);
            piece = reader.readStringChunk(utf8.data() + before, size);
        } while (piece.status == QCborStreamReader::Ok);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QCborValue(QString(decoder(utf8)));
    }
    case QCborStreamReader::Array: {
        QCborArray array;
        reader.enterContainer();
        while (reader.lastError() == QCborError::NoError && reader.hasNext())
            array.append(readExactly(reader));
        reader.leaveContainer();
        return array;
    }
    case QCborStreamReader::Map: {
        QCborMap map;
        reader.enterContainer();
        while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
            const QCborValue key = readExactly(reader);
            const QCborValue value = readExactly(reader);
            // Of a key given twice the first counts, as with Qt's decoder.
            if (!map.contains(key))
                map.insert(key, value);
        }
        reader.leaveContainer();
        return map;
    }
    case QCborStreamReader::Tag: {
        const QCborTag tag = reader.toTag();
        reader.next();
        return QCborValue(tag, readExactly(reader));
    }
    default:
        return QCborValue::fromCbor(reader);
    }
}
} // namespace

QByteArray Frame::encode(const QCborValue& message)
{
    const QByteArray payload = message.toCbor();
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

Frame::Reader::Reader(qint64 maxMessageSize) : m_max(maxMessageSize) {}

void Frame::Reader::append(const QByteArray& bytes)
{
    // Drop what has been consumed before the buffer grows again.
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 65536 && m_pos > m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

Frame::Reader::Result Frame::Reader::next(QCborValue* message, QString* error)
{
    if (m_failed) {
        *error = QStringLiteral("Datenstrom bereits fehlerhaft");
        return Result::Error;
    }
    if (m_buffer.size() - m_pos < kHeaderSize)
        return Result::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
    if (qint64(length) > m_max) {
        m_failed = true;
        m_tooLarge = true;
        *error =
            QStringLiteral("Nachricht zu groß (%1 Bytes, höchstens %2)").arg(length).arg(m_max);
        return Result::Error;
    }
    if (m_buffer.size() - m_pos - kHeaderSize < qsizetype(length))
        return Result::NeedMore;

    const QByteArray payload = m_buffer.mid(m_pos + kHeaderSize, length);
    m_pos += kHeaderSize + length;

    QCborStreamReader reader(payload);
    QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        m_failed = true;
        *error = QStringLiteral("Ungültiges CBOR: %1").arg(reader.lastError().toString());
        return Result::Error;
    }
    if (reader.currentOffset() != payload.size()) {
        m_failed = true;
        *error = QStringLiteral("Überzählige Bytes nach der Nachricht");
        return Result::Error;
    }
    if (payload.contains(kUtf8Mark)) {
        QCborStreamReader exact(payload);
        QCborValue decoded = readExactly(exact);
        if (exact.lastError() == QCborError::NoError)
            value = std::move(decoded);
    }
    *message = std::move(value);
    return Result::Message;
}
