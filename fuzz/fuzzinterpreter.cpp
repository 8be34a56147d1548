/*
 * Fuzz target for the command interpreter. One input line runs twice against the same in-memory
 * locals and globals. After each run, the output length, any thrown error code, and the locals'
 * count, value lengths and estimated byte total must stay within the interpreter's limits.
 */
#include "fuzzentries.h"

#include <interpreter.h>

#include <QHash>

namespace
{
// Globals in memory: the command language is fuzzed, not the database.
class MemoryGlobals : public Interpreter::Globals
{
public:
    std::optional<QString> get(const QString& name, const QStringList& subscripts) override
    {
        const auto it = m_values.constFind(key(name, subscripts));
        return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void set(const QString& name, const QStringList& subscripts, const QString& value) override
    {
        m_values.insert(key(name, subscripts), value);
    }

private:
    // Name and subscripts are joined with U+0001, so "A" with subscripts "1" and "2" becomes A,
    // U+0001, 1, U+0001, 2; with no subscripts the key is the name followed by one separator.
    static QString key(const QString& name, const QStringList& subscripts)
    {
        return name + QChar(1) + subscripts.join(QChar(1));
    }
    QHash<QString, QString> m_values;
};

// The only error codes an Interpreter::Error may carry; any other code stops the process.
const QStringList kCodes = {
    QStringLiteral("<SYNTAX>"),    QStringLiteral("<UNDEFINED>"), QStringLiteral("<FUNCTION>"),
    QStringLiteral("<NOROUTINE>"), QStringLiteral("<NOLINE>"),    QStringLiteral("<SUBSCRIPT>"),
    QStringLiteral("<MAXSTRING>"), QStringLiteral("<STORE>"),     QStringLiteral("<STACK>"),
    QStringLiteral("<LIMIT>"),
};
} // namespace

int Fuzz::interpreter(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QHash<QString, QString> locals;
    MemoryGlobals globals;
    Interpreter interpreter(&locals, &globals);
    // Twice on the same variables: the second run sees what the first one set.
    for (int run = 0; run < 2; ++run) {
        try {
            const QString output = interpreter.execute(line);
            // The output may reach twice the string limit before it counts as broken.
            if (output.size() > 2 * Interpreter::kMaxString)
                fail("interpreter", QStringLiteral("Ausgabe über der Grenze"));
        } catch (const Interpreter::Error& error) {
            if (!kCodes.contains(error.code))
                fail("interpreter", QStringLiteral("unbekannter Fehlercode %1").arg(error.code));
        }
        if (locals.size() > Interpreter::kMaxLocals)
            fail("interpreter", QStringLiteral("mehr lokale Variablen als erlaubt"));
        qint64 bytes = 0;
        for (auto it = locals.cbegin(); it != locals.cend(); ++it) {
            if (it.value().size() > Interpreter::kMaxString)
                fail("interpreter", QStringLiteral("Wert über der Grenze gespeichert"));
            // Each local is charged through localBytes from its key and value lengths, and the
            // total is held against the signed-on budget.
            bytes += Interpreter::localBytes(it.key().size(), it.value().size());
        }
        if (bytes > Interpreter::kSignedOn.localsBytes)
            fail("interpreter", QStringLiteral("lokale Variablen über der Speichergrenze"));
    }
    return 0;
}
