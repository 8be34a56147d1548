#pragma once

#include <QString>
#include <exception>
#include <string>

// A failed server operation: the number and description the server (or the
// connector) reported. Thrown by every operation of the database contract.
class DbError : public std::exception
{
public:
    DbError(int number, QString description)
        : m_number(number), m_description(std::move(description)),
          m_what(m_description.toStdString())
    {
    }

    int number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    QString m_description;
    std::string m_what;
};

// Error numbers raised by the client itself (the server's own are positive).
namespace DbErrors
{
constexpr int NotConnected = -1;   // no connection, or it was lost
constexpr int Timeout = -2;        // the server did not answer in time
constexpr int Protocol = -3;       // the server's answer made no sense
constexpr int UnknownFactory = -4; // no connection object under this name
constexpr int NoCurrentRow = -5;   // Column without a current row
constexpr int NoObject = -6;       // a member called on no object
constexpr int InvalidValue = -7;   // a value not of its form, kept from the server
} // namespace DbErrors

// Whether the error ended the connection rather than refused one request.
inline bool isConnectionError(const DbError& e)
{
    return e.number() == DbErrors::NotConnected || e.number() == DbErrors::Timeout ||
           e.number() == DbErrors::Protocol;
}
