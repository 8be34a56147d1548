#include "passwordhash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QLatin1StringView kPrefix("hmac-sha256:");

// The key file must be the server's alone, as OpenSSH wants of a private key.
bool isPrivate(const QString& path, QString* error)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return true; // reading it says why
    if ((info.st_mode & 077) == 0)
        return true;
    const QString mode = QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    *error = QStringLiteral("Schlüsseldatei %1 hat die Rechte %2: andere als ihr Besitzer können "
                            "sie lesen oder ändern. Sie wird nicht verwendet; \"chmod 600 %1\" "
                            "schützt sie.")
                 .arg(path, mode);
    return false;
}

std::optional<QByteArray> readKey(const QString& path, QString* error)
{
    if (!isPrivate(path, error))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Schlüsseldatei %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
    if (key.size() != PasswordHash::kKeyBytes) {
        *error = QStringLiteral("Schlüsseldatei %1: kein Schlüssel aus %2 Hex-Ziffern")
                     .arg(path)
                     .arg(2 * PasswordHash::kKeyBytes);
        return std::nullopt;
    }
    return key;
}

// Writes a new key beside the target and links it into place, so that two
// servers starting together end up with the same key and nobody reads half a file.
bool createKey(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(info.absolutePath());
        return false;
    }
    QByteArray key(PasswordHash::kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()),
                                          PasswordHash::kKeyBytes / 4);
    QTemporaryFile temporary(info.absolutePath() + QStringLiteral("/.password-key-XXXXXX"));
    if (!temporary.open() ||
        !temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        temporary.write(key.toHex() + '\n') != 2 * PasswordHash::kKeyBytes + 1 ||
        !temporary.flush() || ::fsync(temporary.handle()) != 0) {
        *error = QStringLiteral("Schlüsseldatei %1: %2").arg(path, temporary.errorString());
        return false;
    }
    if (::link(QFile::encodeName(temporary.fileName()).constData(),
               QFile::encodeName(path).constData()) != 0 &&
        !QFileInfo::exists(path)) {
        *error = QStringLiteral("Schlüsseldatei %1 kann nicht angelegt werden").arg(path);
        return false;
    }
    return true;
}
} // namespace

PasswordHash::PasswordHash(QByteArray key) : m_key(std::move(key)) {}

std::optional<PasswordHash> PasswordHash::fromKeyFile(const QString& path, QString* error)
{
    if (!QFileInfo::exists(path) && !createKey(path, error))
        return std::nullopt;
    const std::optional<QByteArray> key = readKey(path, error);
    if (!key)
        return std::nullopt;
    return PasswordHash(*key);
}

QString PasswordHash::hash(const QString& company, const QString& password) const
{
    if (password.isEmpty())
        return QStringLiteral("");
    // The company's length first: "1" + "2x" and "12" + "x" differ.
    const QByteArray companyBytes = company.toUtf8();
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, m_key);
    code.addData(QByteArray::number(companyBytes.size()) + ':' + companyBytes);
    code.addData(password.toUtf8());
    return kPrefix + QString::fromLatin1(code.result().toHex());
}

bool PasswordHash::matches(const QString& stored, const QString& company,
                           const QString& password) const
{
    if (!isValid() || stored.isEmpty() || password.isEmpty())
        return false;
    const QString expected = hash(company, password);
    if (expected.size() != stored.size())
        return false;
    // Compared in full, so that the time taken tells nothing.
    ushort difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= expected.at(i).unicode() ^ stored.at(i).unicode();
    return difference == 0;
}

bool PasswordHash::isHash(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^hmac-sha256:[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

QString PasswordHash::stored(const QString& company, const QString& field) const
{
    return isHash(field) ? field : hash(company, field);
}
