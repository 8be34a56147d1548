/*
 * Describes each member the server serves, by kind, class and name: its argument types, where its
 * company comes from, whether it may run before the sign-on, and the function that serves it.
 * members() builds the table once. index() and classes() are built on first use from that table:
 * one maps a key to its entry, the other is the set of class names that have entries. findMember()
 * looks for the class's own entry first and falls back to an entry with no class name, but only
 * for a known class. member() turns a miss into a ServerError and picks the message that fits
 * best.
 */
#include "serverclasses.h"

#include "servererror.h"

#include <classnames.h>
#include <messages.h>

#include <QHash>
#include <QSet>

namespace
{
using Member = ServerClasses::Member;
using Kind = Member::Kind;
using Arg = Member::Arg;
using Company = Member::Company;
namespace C = Wire::Class;
namespace M = Wire::Member;

// Newlines keep the three parts from running together. Kind 2, class "AB" and name "c" give
// "2\nAB\nc". An entry with no class name gives "2\n\nc", which is how the fallback entries are
// found.
QString key(Kind kind, QStringView className, QStringView name)
{
    return QString::number(int(kind)) + u'\n' + className.toString() + u'\n' + name.toString();
}

const QHash<QString, const Member*>& index()
{
    // A function-local static is built once, on the first call, and C++ makes that first call
    // thread-safe. The pointers point into the static table of members(), which lives until the
    // program ends. If two entries had the same key, the later one would replace the earlier.
    static const QHash<QString, const Member*> members = [] {
        QHash<QString, const Member*> byKey;
        for (const Member& m : ServerClasses::members())
            byKey.insert(key(m.kind, QString(m.className), QString(m.name)), &m);
        return byKey;
    }();
    return members;
}

const QSet<QString>& classes()
{
    // Only entries with a class name count, so the empty name never passes hasClass(). This stops
    // the fallback in findMember() from serving entries to classes that do not exist.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const Member& m : ServerClasses::members()) {
            if (!m.className.isEmpty())
                set.insert(QString(m.className));
        }
        return set;
    }();
    return names;
}
} // namespace

const QList<ServerClasses::Member>& ServerClasses::members()
{
    // The table is never changed after it is built, so index() and classes() can keep pointers
    // into it and copies taken from it. Open and Save entries have no name, so they are found
    // under the empty name.
    static const QList<Member> table = {
        // The documents and trucks of one company.
        {.className = C::AuftragLkw,
         .kind = Kind::Query,
         .name = M::ParLkw,
         .args = {Arg::Text},
         .company = Company::FirstArgument,
         .query = &ServerClasses::parLkw},
        {.className = C::AuftragLkw,
         .kind = Kind::Query,
         .name = M::ListeLkw,
         .args = {Arg::Text, Arg::OptionalDate, Arg::Text},
         .company = Company::FirstArgument,
         .query = &ServerClasses::listeLkw},
        {.className = C::AuftragLkw,
         .kind = Kind::Invoke,
         .name = M::listelkwtmp,
         .args = {Arg::Text, Arg::OptionalDate, Arg::Text},
         .company = Company::FirstArgument,
         .method = &ServerClasses::listelkwtmp},
        {.className = C::AuftragLkw,
         .kind = Kind::Query,
         .name = M::Verlauf,
         .args = {Arg::Text, Arg::Text},
         .company = Company::FirstArgument,
         .query = &ServerClasses::verlauf},
        // The expected truck is a key: an integer would name another truck.
        {.className = C::AuftragLkw,
         .kind = Kind::Invoke,
         .name = M::setlkwnr,
         .args = {Arg::Text, Arg::Text, Arg::Text, Arg::Date, Arg::Key},
         .optionalArgs = 1,
         .company = Company::FirstArgument,
         .joinsGroup = true,
         .method = &ServerClasses::setlkwnr},
        // The lists this connection made.
        {.className = C::XW,
         .kind = Kind::Query,
         .name = M::Liste,
         .args = {Arg::Integer},
         .query = &ServerClasses::liste},
        // Before the sign-on it reads only the global the sign-on needs.
        {.className = C::Windows,
         .kind = Kind::Invoke,
         .name = M::Xecute,
         .args = {Arg::Text},
         .beforeSignOn = true,
         .method = &ServerClasses::xecute},
        // Users: the sign-on. They come from the company's data file and are
        // never saved through the protocol.
        {.className = C::ParPersEdv,
         .kind = Kind::Invoke,
         .name = M::PasswortPruefen,
         .args = {Arg::Text, Arg::Text},
         .beforeSignOn = true,
         .method = &ServerClasses::passwortPruefen},
        {.className = C::ParPersEdv,
         .kind = Kind::Query,
         .name = M::UserViaPasswort,
         .args = {Arg::Text, Arg::Text, Arg::Text},
         .beforeSignOn = true,
         .query = &ServerClasses::userViaPasswort},
        {.className = C::ParPersEdv,
         .kind = Kind::Open,
         .company = Company::ObjectId,
         .beforeSignOn = true,
         .partly = QLatin1StringView("Aktiv")},
        {.className = C::ParPersEdv,
         .kind = Kind::Call,
         .name = M::PNAMELogicalToODBC,
         .args = {Arg::Text},
         .company = Company::ObjectId,
         .method = &ServerClasses::displayForm},
        // Departments and persons.
        {.className = C::ParPersAbt, .kind = Kind::Open, .company = Company::ObjectId},
        {.className = C::ParPersAbt, .kind = Kind::Save, .company = Company::ObjectId},
        {.className = C::ParPersAbt,
         .kind = Kind::Call,
         .name = M::ABTBEZlogicaltoodbc,
         .args = {Arg::Text},
         .company = Company::ObjectId,
         .method = &ServerClasses::displayForm},
        {.className = C::PersBasis, .kind = Kind::Open, .company = Company::ObjectId},
        {.className = C::PersBasis, .kind = Kind::Save, .company = Company::ObjectId},
        {.className = C::PersBasis,
         .kind = Kind::Call,
         .name = M::EMailLogicalToODBC,
         .args = {Arg::Text},
         .company = Company::ObjectId,
         .method = &ServerClasses::displayForm},
        // The server list: the sign-on window reads it before the sign-on;
        // changing an entry needs one.
        {.className = C::KassaSW,
         .kind = Kind::Query,
         .name = M::ConnStrg,
         .args = {Arg::Integer, Arg::Text},
         .beforeSignOn = true,
         .query = &ServerClasses::connStrg},
        {.className = C::KassaSW, .kind = Kind::Open, .beforeSignOn = true},
        {.className = C::KassaSW, .kind = Kind::Save},
        // Every class object and stored object: closing one or a call of
        // "sys_save" does nothing on the server.
        {.kind = Kind::Invoke, .name = M::sys_close, .method = &ServerClasses::nothing},
        {.kind = Kind::Call,
         .name = M::sys_close,
         .company = Company::ObjectId,
         .method = &ServerClasses::nothing},
        {.kind = Kind::Call,
         .name = M::sys_save,
         .company = Company::ObjectId,
         .method = &ServerClasses::nothing},
    };
    return table;
}

const ServerClasses::Member* ServerClasses::findMember(Member::Kind kind, const QString& className,
                                                       const QString& name)
{
    // Example: a Call of sys_save on PersBasis has no entry of its own. PersBasis is in classes(),
    // so the entry keyed as Call, empty class, sys_save is returned, and that entry does nothing.
    // The same call on a class that appears nowhere in the table gives null.
    if (const Member* m = index().value(key(kind, className, name)))
        return m;
    // The members of every class, of a class that exists.
    return hasClass(className) ? index().value(key(kind, {}, name)) : nullptr;
}

bool ServerClasses::hasClass(const QString& className)
{
    return classes().contains(className);
}

const ServerClasses::Member& ServerClasses::member(Member::Kind kind, const QString& className,
                                                   const QString& name)
{
    if (const Member* m = findMember(kind, className, name))
        return *m;
    // The checks run in a fixed order, and the order decides the message. An unknown class comes
    // first. Then an object kind (Open, Call or Save) on a class with no Open entry. Then a Save
    // on a class that can be opened. Anything else is an unknown member. Examples: a Save on
    // ParPersEdv reaches the "not saved" message, while a Save on AuftragLkw, which has no Open
    // entry, gets "no stored objects".
    if (!hasClass(className))
        throw ServerError(Wire::Error::UnknownClass,
                          QStringLiteral("Klasse \"%1\" existiert nicht").arg(className));
    const bool objects = kind == Kind::Open || kind == Kind::Call || kind == Kind::Save;
    if (objects && !findMember(Kind::Open, className, {}))
        throw ServerError(
            Wire::Error::UnknownMember,
            QStringLiteral("Klasse %1 hat keine gespeicherten Objekte").arg(className));
    if (kind == Kind::Save)
        throw ServerError(
            Wire::Error::UnknownMember,
            QStringLiteral("Objekte der Klasse %1 werden nicht gespeichert").arg(className));
    throw ServerError(Wire::Error::UnknownMember,
                      QStringLiteral("Klasse %1 hat kein Element \"%2\"").arg(className, name));
}
