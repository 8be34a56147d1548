#pragma once

#include <QString>
#include <exception>

// A request that failed: the number (Wire::Error) and the German text that
// the client shows. Thrown inside the server, turned into an error response.
class ServerError : public std::exception
{
public:
    ServerError(int number, QString text) : m_number(number), m_text(std::move(text)) {}
    int number() const { return m_number; }
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return "ServerError"; }

private:
    int m_number;
    QString m_text;
};
