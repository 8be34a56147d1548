#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// How the server keeps passwords: never in clear, but as a keyed hash
// (HMAC-SHA-256 of company and password under the server's secret key), so
// that a user is still found by password with one indexed lookup. The stored
// form is "hmac-sha256:" and 64 hex digits; the empty password stays empty
// and fits no one.
class PasswordHash
{
public:
    static constexpr int kKeyBytes = 32;

    explicit PasswordHash(QByteArray key = QByteArray());

    // Reads the key file, or creates it (mode 0600, random key) when it is
    // missing. Null with the reason when neither works, or when others than its
    // owner may read or write it.
    static std::optional<PasswordHash> fromKeyFile(const QString& path, QString* error);

    bool isValid() const { return m_key.size() == kKeyBytes; }
    // The stored form of a password of this company.
    QString hash(const QString& company, const QString& password) const;
    // True when the password is the one stored (exact, case-sensitive).
    bool matches(const QString& stored, const QString& company, const QString& password) const;
    // Whether a text is already in the stored form (an exported password).
    static bool isHash(const QString& text);
    // A password field of an import file: kept when it is a hash, hashed when clear.
    QString stored(const QString& company, const QString& field) const;

private:
    QByteArray m_key;
};
