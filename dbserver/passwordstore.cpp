#include "passwordstore.h"

#include "database.h"
#include "servererror.h"

#include <messages.h>

#include <QRegularExpression>
#include <QSqlQuery>

QByteArray PasswordStore::salt(const QString& company) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT salt FROM password_salts WHERE company = ?"));
    query.addBindValue(company);
    execOrThrow(query);
    return query.next() ? QByteArray::fromHex(query.value(0).toString().toLatin1()) : QByteArray();
}

QByteArray PasswordStore::makeSalt(const QString& company)
{
    QByteArray existing = salt(company);
    if (!existing.isEmpty())
        return existing;
    // Two connections may make one at the same time: the first one stays.
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO password_salts (company, salt) VALUES (?, ?)"
                                 " ON CONFLICT DO NOTHING"));
    query.addBindValue(company);
    query.addBindValue(QString::fromLatin1(PasswordHash::newSalt().toHex()));
    execOrThrow(query);
    return salt(company);
}

void PasswordStore::addSalt(const QString& company, const QString& hexSalt)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{%1}$").arg(2 * PasswordHash::kSaltBytes));
    if (!pattern.match(hexSalt).hasMatch())
        throw ServerError(Wire::Error::InvalidValue,
                          QStringLiteral("Salz \"%1\" sind keine %2 Hex-Ziffern (klein)")
                              .arg(hexSalt)
                              .arg(2 * PasswordHash::kSaltBytes));
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO password_salts (company, salt) VALUES (?, ?)"));
    query.addBindValue(company);
    query.addBindValue(hexSalt);
    execOrThrow(query);
}

QString PasswordStore::stored(const QString& company, const QString& password)
{
    if (password.isEmpty())
        return QStringLiteral("");
    return m_hash.hash(makeSalt(company), company, password);
}

QStringList PasswordStore::lookupForms(const QString& company, const QString& password) const
{
    if (password.isEmpty())
        return {};
    QStringList forms = {m_hash.legacyHash(company, password)};
    const QByteArray companySalt = salt(company);
    if (!companySalt.isEmpty())
        forms.prepend(m_hash.hash(companySalt, company, password));
    return forms;
}

bool PasswordStore::matches(const QString& stored, const QString& company,
                            const QString& password) const
{
    if (PasswordHash::isLegacyHash(stored))
        return m_hash.matches(stored, {}, company, password);
    return !stored.isEmpty() && m_hash.matches(stored, salt(company), company, password);
}

bool PasswordStore::upgrade(const QString& company, const QString& code, const QString& stored,
                            const QString& password)
{
    if (!PasswordHash::isLegacyHash(stored))
        return false;
    try {
        WriteTransaction transaction(m_db);
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE users SET password = ?"
                                     " WHERE company = ? AND code = ? AND password = ?"));
        query.addBindValue(this->stored(company, password));
        query.addBindValue(company);
        query.addBindValue(code);
        query.addBindValue(stored);
        execOrThrow(query);
        transaction.commit();
    } catch (const ServerError&) {
        // A read-only namespace keeps the older form; it still fits.
        return false;
    }
    return true;
}

bool PasswordStore::setPassword(const QString& company, const QString& code,
                                const QString& password)
{
    WriteTransaction transaction(m_db);
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE users SET password = ? WHERE company = ? AND code = ?"));
    query.addBindValue(stored(company, password));
    query.addBindValue(company);
    query.addBindValue(code);
    execOrThrow(query);
    if (query.numRowsAffected() != 1)
        return false;
    transaction.commit();
    return true;
}
