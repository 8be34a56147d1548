#include "frame.h"

#include <QCborStreamReader>
#include <QtEndian>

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
    *message = std::move(value);
    return Result::Message;
}
