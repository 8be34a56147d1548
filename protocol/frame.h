#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QString>

// Frames are a 4-byte big-endian payload length followed by that many bytes
// holding exactly one CBOR data item.
namespace Frame
{

constexpr int kHeaderSize = 4;

// The frame for one message.
QByteArray encode(const QCborValue& message);

// Collects received bytes and cuts them into messages. After an error the
// stream cannot be resynchronised: the connection has to be closed.
class Reader
{
public:
    enum class Result { NeedMore, Message, Error };

    explicit Reader(qint64 maxMessageSize);

    void append(const QByteArray& bytes);
    // Takes the next complete message out of the buffer.
    Result next(QCborValue* message, QString* error);
    qint64 buffered() const { return m_buffer.size() - m_pos; }
    // Whether the error was a frame above the maximum size.
    bool tooLarge() const { return m_tooLarge; }
    void setMaxMessageSize(qint64 bytes) { m_max = bytes; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_max;
    bool m_failed = false;
    bool m_tooLarge = false;
};

} // namespace Frame
