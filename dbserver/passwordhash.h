#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Argon2id's work for one hash: passes over so many bytes of memory.
struct HashCost {
    unsigned long long passes;
    size_t memoryBytes;
};

// How the server keeps passwords: never in clear, but as a deliberately slow
// hash under the server's secret key. The password, with the company, is
// first keyed with HMAC-SHA-256 under the key, then hashed with Argon2id
// (libsodium) and the company's salt. The salt is the same for all users of a
// company, so that a user is still found by password with one indexed lookup.
// The stored form is "argon2id:" and 64 hex digits; the empty password stays
// empty and fits no one.
//
// Older servers stored "hmac-sha256:" and 64 hex digits (the HMAC alone): such
// a hash still fits, and the sign-on replaces it with the current form.
class PasswordHash
{
public:
    static constexpr int kKeyBytes = 32;
    static constexpr int kSaltBytes = 16;
    // Argon2id's passes and memory for the server: one hash takes 20 to 50 ms
    // on one core (docs/server.md, "Password hashes").
    static constexpr HashCost kServerCost = {2, 19 * 1024 * 1024};
    // The least Argon2id allows, for fuzzing, where every input signs on.
    // Hashes made so fit only a hash of the same cost.
    static constexpr HashCost kLeastCost = {1, 8 * 1024};

    explicit PasswordHash(QByteArray key = QByteArray(), HashCost cost = kServerCost);

    // Reads the key file, or creates it (mode 0600, random key) when it is
    // missing. Null with the reason when neither works, or when others than its
    // owner may read or write it.
    static std::optional<PasswordHash> fromKeyFile(const QString& path, QString* error,
                                                   HashCost cost = kServerCost);

    bool isValid() const { return m_key.size() == kKeyBytes; }
    // The stored form of a password of this company, with the company's salt.
    // Throws ServerError when the hash cannot be made (no memory for it).
    QString hash(const QByteArray& salt, const QString& company, const QString& password) const;
    // The form older servers stored.
    QString legacyHash(const QString& company, const QString& password) const;
    // True when the password is the one stored (exact, case-sensitive), in either form.
    bool matches(const QString& stored, const QByteArray& salt, const QString& company,
                 const QString& password) const;
    // Whether a text is a stored hash, in either form (an exported password).
    static bool isHash(const QString& text);
    static bool isLegacyHash(const QString& text);
    // Tells which key hashes were made under, without giving the key away:
    // 32 hex digits.
    QString fingerprint() const;
    static QByteArray newSalt();

private:
    QByteArray m_key;
    HashCost m_cost;
};
