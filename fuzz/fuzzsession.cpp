#include "fuzzentries.h"

#include <frame.h>
#include <maintenance.h>
#include <messages.h>
#include <session.h>
#include <storage.h>

#include <QCborArray>
#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace
{
const QString kNamespace = QStringLiteral("QUARNO");
constexpr qint64 kMaxMessage = Wire::kDefaultMaxMessageSize;

// The demo namespace, made once; each input works on a copy that is renewed
// whenever an input has written to it, so that inputs do not depend on each other.
struct World {
    Storage pristine{Fuzz::scratchFolder()};
    // Under the same key, so that the copies' passwords fit.
    Storage work{Fuzz::scratchFolder(), QString(), pristine.passwordKeyFile()};
    bool dirty = true;

    World()
    {
        // Every input signs on: at the server's cost that would be most of the time.
        pristine.setHashCost(PasswordHash::kLeastCost);
        work.setHashCost(PasswordHash::kLeastCost);
        bool created = false;
        QString error;
        if (!Maintenance::ensureDemo(pristine, kNamespace, QDate(2026, 3, 15), &created, &error))
            Fuzz::fail("session", QStringLiteral("Demodaten: %1").arg(error));
    }

    void renew()
    {
        const QString path = work.path(kNamespace);
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        if (!QFile::copy(pristine.path(kNamespace), path))
            Fuzz::fail("session", QStringLiteral("Kopie der Demodaten misslungen"));
        dirty = false;
    }
    bool written() const { return QFileInfo(work.path(kNamespace) + "-wal").size() > 0; }
};

void check(const QCborMap& response, const QCborValue& request)
{
    const QCborValue ok = response.value(Wire::Key::Ok);
    if (!ok.isBool() || !response.value(Wire::Key::Id).isInteger())
        Fuzz::fail("session", QStringLiteral("Antwort ohne \"ok\" oder \"id\""));
    if (!ok.toBool()) {
        const qint64 number = response.value(Wire::Key::ErrorNumber).toInteger(-1);
        if (number < 1 || number > Wire::Error::Changed ||
            !response.value(Wire::Key::ErrorText).isString())
            Fuzz::fail("session", QStringLiteral("Fehlerantwort ohne gültige Nummer"));
        // A request can be wrong, but it never makes the database fail.
        if (number == Wire::Error::Storage)
            Fuzz::fail("session", QStringLiteral("Datenbankfehler auf %1: %2")
                                      .arg(request.toDiagnosticNotation(),
                                           response.value(Wire::Key::ErrorText).toString()));
    }
    if (Frame::encode(response).size() - Frame::kHeaderSize > kMaxMessage)
        Fuzz::fail("session", QStringLiteral("Antwort größer als erlaubt"));
}
} // namespace

int Fuzz::session(const uint8_t* data, size_t size)
{
    ensureApplication();
    static World world;
    if (world.dirty)
        world.renew();

    Session session(world.work, kMaxMessage);
    bool close = false;
    QCborMap hello;
    hello.insert(Wire::Key::Op, Wire::Op::Hello);
    hello.insert(Wire::Key::Id, 1);
    hello.insert(Wire::Key::Version, Wire::kProtocolVersion);
    hello.insert(Wire::Key::Namespace, kNamespace);
    if (!session.handle(hello, &close).value(Wire::Key::Ok).toBool() || close)
        fail("session", QStringLiteral("hello misslungen"));
    // Signed on as the demo user, so that every request is served.
    QCborMap signOn;
    signOn.insert(Wire::Key::Op, Wire::Op::Invoke);
    signOn.insert(Wire::Key::Id, 2);
    signOn.insert(Wire::Key::ClassName, QStringLiteral("QN.ParPersEdv"));
    signOn.insert(Wire::Key::Method, QStringLiteral("PasswortPruefen"));
    signOn.insert(Wire::Key::Args, QCborArray{QStringLiteral("1||ABC"), QStringLiteral("demo")});
    if (session.handle(signOn, &close).value(Wire::Key::Value).toInteger() != 1)
        fail("session", QStringLiteral("Anmeldung misslungen"));

    Frame::Reader reader(kMaxMessage);
    reader.append(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (;;) {
        QCborValue request;
        QString error;
        if (reader.next(&request, &error) != Frame::Reader::Result::Message)
            break;
        const QCborMap response = session.handle(request, &close);
        check(response, request);
        if (close)
            break;
    }
    world.dirty = world.written();
    return 0;
}
