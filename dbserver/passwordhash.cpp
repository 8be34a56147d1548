/*
 * Loads or creates the server's key file and uses the key to turn passwords into stored text. The
 * password and company are first keyed with HMAC-SHA-256 under a domain text; the result then goes
 * through Argon2id with the company's salt. matches() accepts both the current "argon2id:" form
 * and the older "hmac-sha256:" form, which lacks the domain and Argon2id. Comparisons go through
 * sameText(). createKey() publishes the new file with a hard link, so servers that start together
 * share one key.
 */
#include "passwordhash.h"

#include "servererror.h"

#include <messages.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QLatin1StringView kPrefix("argon2id:");
const QLatin1StringView kLegacyPrefix("hmac-sha256:");

// createKey(), hash() and newSalt() call this before they use libsodium. legacyHash() needs only
// Qt.
void initSodium()
{
    // Thread-safe, and a no-op after the first call.
    static const int result = sodium_init();
    Q_UNUSED(result);
}

// The key file must be the server's alone, as OpenSSH wants of a private key.
bool isPrivate(const QString& path, QString* error)
{
    struct stat info = {};
    // A file that cannot be stat'ed passes here, so that opening it in readKey() reports the
    // actual error.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return true; // reading it says why
    // 077 masks the group and other bits: mode 0600 passes, 0640 fails.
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
    // trimmed() drops the newline that createKey() writes. The file must decode to exactly 32
    // bytes, that is 64 hex digits.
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
    initSodium();
    QByteArray key(PasswordHash::kKeyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    // The temporary file sits in the target's folder, since a hard link cannot cross file systems.
    // QTemporaryFile removes its own name when it goes out of scope; a linked key stays under
    // path.
    QTemporaryFile temporary(info.absolutePath() + QStringLiteral("/.password-key-XXXXXX"));
    // 32 bytes become 64 hex digits plus a newline, so 65 bytes are expected. fsync() runs before
    // the link, so the key is on disk before its name appears.
    if (!temporary.open() ||
        !temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        temporary.write(key.toHex() + '\n') != 2 * PasswordHash::kKeyBytes + 1 ||
        !temporary.flush() || ::fsync(temporary.handle()) != 0) {
        *error = QStringLiteral("Schlüsseldatei %1: %2").arg(path, temporary.errorString());
        return false;
    }
    // link() fails when path already exists. If another server linked its key first, path exists,
    // this counts as success, and readKey() then reads the other server's key.
    if (::link(QFile::encodeName(temporary.fileName()).constData(),
               QFile::encodeName(path).constData()) != 0 &&
        !QFileInfo::exists(path)) {
        *error = QStringLiteral("Schlüsseldatei %1 kann nicht angelegt werden").arg(path);
        return false;
    }
    return true;
}

// The company's length first: "1" + "2x" and "12" + "x" differ.
QByteArray keyed(const QByteArray& key, const QByteArray& domain, const QString& company,
                 const QString& password)
{
    const QByteArray companyBytes = company.toUtf8();
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(domain);
    // The domain comes first, then the company's length and the company. "1" with password "2x"
    // gives "1:12x", and "12" with "x" gives "2:12x". legacyHash() passes an empty domain.
    code.addData(QByteArray::number(companyBytes.size()) + ':' + companyBytes);
    code.addData(password.toUtf8());
    return code.result();
}

// Compared in full, so that the time taken tells nothing.
bool sameText(const QString& a, const QString& b)
{
    // Only the lengths can end the comparison early; every character pair is XORed into
    // difference.
    if (a.size() != b.size())
        return false;
    ushort difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}
} // namespace

// With an empty or short key, isValid() is false and matches() rejects every password.
PasswordHash::PasswordHash(QByteArray key, HashCost cost) : m_key(std::move(key)), m_cost(cost) {}

std::optional<PasswordHash> PasswordHash::fromKeyFile(const QString& path, QString* error,
                                                      HashCost cost)
{
    // A key is created only when the file is missing. An existing file that cannot be read or is
    // not private is never replaced.
    if (!QFileInfo::exists(path) && !createKey(path, error))
        return std::nullopt;
    const std::optional<QByteArray> key = readKey(path, error);
    if (!key)
        return std::nullopt;
    return PasswordHash(*key, cost);
}

QString PasswordHash::hash(const QByteArray& salt, const QString& company,
                           const QString& password) const
{
    // The empty password hashes to the empty string, and matches() rejects both.
    if (password.isEmpty())
        return QStringLiteral("");
    initSodium();
    // Keyed first, with a domain of its own: without the key the stored hash
    // cannot even be attacked, and the input differs from the older form.
    const QByteArray input = keyed(m_key, QByteArrayLiteral("argon2id\n"), company, password);
    // 32 bytes of output give the 64 hex digits that isHash() expects after the prefix.
    QByteArray out(32, Qt::Uninitialized);
    // A salt of the wrong size throws the same error as a failed crypto_pwhash.
    if (salt.size() != kSaltBytes ||
        crypto_pwhash(reinterpret_cast<unsigned char*>(out.data()), quint64(out.size()),
                      input.constData(), quint64(input.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), m_cost.passes,
                      m_cost.memoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw ServerError(Wire::Error::Storage,
                          QStringLiteral("Passwort-Hash kann nicht berechnet werden (zu wenig "
                                         "Speicher für Argon2id?)"));
    return kPrefix + QString::fromLatin1(out.toHex());
}

QString PasswordHash::legacyHash(const QString& company, const QString& password) const
{
    if (password.isEmpty())
        return QStringLiteral("");
    return kLegacyPrefix + QString::fromLatin1(keyed(m_key, {}, company, password).toHex());
}

bool PasswordHash::matches(const QString& stored, const QByteArray& salt, const QString& company,
                           const QString& password) const
{
    if (!isValid() || stored.isEmpty() || password.isEmpty())
        return false;
    // A legacy hash is checked without the salt.
    if (isLegacyHash(stored))
        return sameText(legacyHash(company, password), stored);
    // Any other stored text needs the current prefix and a 16-byte salt; anything else, such as a
    // password stored in clear, never matches.
    return stored.startsWith(kPrefix) && salt.size() == kSaltBytes &&
           sameText(hash(salt, company, password), stored);
}

bool PasswordHash::isHash(const QString& text)
{
    // Each pattern is compiled once, on first use.
    static const QRegularExpression pattern(QStringLiteral("^argon2id:[0-9a-f]{64}$"));
    return isLegacyHash(text) || pattern.match(text).hasMatch();
}

bool PasswordHash::isLegacyHash(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^hmac-sha256:[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

QString PasswordHash::fingerprint() const
{
    // The key is the message here and a fixed label is the HMAC key. Only the first 16 bytes of
    // the 32-byte result are kept.
    const QByteArray mark = QMessageAuthenticationCode::hash(
        QByteArrayLiteral("dorvanel-server password key fingerprint"), m_key,
        QCryptographicHash::Sha256);
    return QString::fromLatin1(mark.left(16).toHex());
}

QByteArray PasswordHash::newSalt()
{
    initSodium();
    // Sixteen random bytes from libsodium.
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    return salt;
}
