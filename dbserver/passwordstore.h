#pragma once

#include "passwordhash.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The passwords of one namespace: each company's salt (table password_salts)
// and the users' stored passwords in the form of passwordhash.h. Failures of
// the database throw ServerError.
class PasswordStore
{
public:
    PasswordStore(QSqlDatabase& db, const PasswordHash& hash) : m_db(db), m_hash(hash) {}

    // The company's salt; empty when it has none yet.
    QByteArray salt(const QString& company) const;
    // The company's salt, made and stored when it has none (in the caller's
    // write transaction).
    QByteArray makeSalt(const QString& company);
    // Stores a salt read from a data file (32 hex digits).
    void addSalt(const QString& company, const QString& hexSalt);

    // The stored form of a password, made with the company's salt.
    QString stored(const QString& company, const QString& password);
    // The stored forms a user with this password may have: the current one
    // (when the company has a salt) and the older one. One slow hash at most.
    QStringList lookupForms(const QString& company, const QString& password) const;
    // Whether the password fits the stored one.
    bool matches(const QString& stored, const QString& company, const QString& password) const;
    // After a fitting check: a password still kept in the older form is stored
    // in the current one. False (nothing changed) when the database takes no
    // writes; the check itself stands.
    bool upgrade(const QString& company, const QString& code, const QString& stored,
                 const QString& password);
    // Sets a user's password; false when there is no such user.
    bool setPassword(const QString& company, const QString& code, const QString& password);

    const PasswordHash& hash() const { return m_hash; }

private:
    QSqlDatabase& m_db;
    const PasswordHash& m_hash;
};
