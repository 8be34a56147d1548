#pragma once

#include <QLatin1StringView>

// The server's classes and their members as requests name them
// (docs/protocol.md, "Classes"). Names are case-sensitive.
namespace Wire::Class
{
constexpr QLatin1StringView AuftragLkw("Auftrag.Lkw");
constexpr QLatin1StringView XW("QN.XW");
constexpr QLatin1StringView Windows("QN.Windows");
constexpr QLatin1StringView ParPersEdv("QN.ParPersEdv"); // users
constexpr QLatin1StringView ParPersAbt("QN.ParPersAbt"); // departments
constexpr QLatin1StringView PersBasis("QN.PersBasis");   // persons
constexpr QLatin1StringView KassaSW("QN.KassaSW");       // the server list
} // namespace Wire::Class

namespace Wire::Member
{
// Auftrag.Lkw
constexpr QLatin1StringView ParLkw("ParLkw");
constexpr QLatin1StringView ListeLkw("ListeLkw");
constexpr QLatin1StringView listelkwtmp("listelkwtmp");
constexpr QLatin1StringView Verlauf("Verlauf");
constexpr QLatin1StringView setlkwnr("setlkwnr");
// QN.XW
constexpr QLatin1StringView Liste("Liste");
// QN.Windows
constexpr QLatin1StringView Xecute("Xecute");
// QN.ParPersEdv
constexpr QLatin1StringView PasswortPruefen("PasswortPruefen");
constexpr QLatin1StringView UserViaPasswort("UserViaPasswort");
constexpr QLatin1StringView PNAMELogicalToODBC("PNAMELogicalToODBC");
// QN.ParPersAbt
constexpr QLatin1StringView ABTBEZlogicaltoodbc("ABTBEZlogicaltoodbc");
// QN.PersBasis
constexpr QLatin1StringView EMailLogicalToODBC("EMailLogicalToODBC");
// QN.KassaSW
constexpr QLatin1StringView ConnStrg("ConnStrg");
// Every class object and stored object.
constexpr QLatin1StringView sys_close("sys_close");
// Every stored object: a call of it does nothing (the connector's "sys_save" sends "save").
constexpr QLatin1StringView sys_save("sys_save");
} // namespace Wire::Member
