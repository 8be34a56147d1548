/*
 * Parses and evaluates one command line of a small command language in a single pass, by recursive
 * descent over m_line at m_pos. execute calls command, which dispatches to setArgument,
 * writeArgument or doArgument; those call expression, atom, function and reference, all reading
 * through peek, accept and expect. Every step charges work units, and any failure throws an Error
 * carrying a code such as <SYNTAX>. The locals map belongs to the caller and survives between
 * calls, while globals are reached only through get and set. Total local memory is tracked in
 * m_localsBytes against m_limits.localsBytes.
 */
#include "interpreter.h"

namespace
{
// Nesting limit for atom, which recurses through unary signs and parentheses.
constexpr int kMaxDepth = 100;
constexpr qsizetype kMaxOutput = Interpreter::kMaxString;
// Joins a local's name and subscripts into one hash key. Subscripts containing it are refused, so
// keys never collide.
const QChar kSubscriptSeparator(0x01);
// Work units, one being about the time to search one character (bench/xecute):
// a step (a command, an operand) besides the characters it handles, a delimiter
// that $PIECE or $LENGTH passes, a character of a number or of a local's key
// (scanned, copied, hashed, compared), a global read (a database round trip)
// and a global write (a commit).
constexpr qint64 kStepWork = 2000;
constexpr qint64 kDelimiterWork = 50;
constexpr qint64 kCharacterWork = 4;
constexpr qint64 kGlobalReadWork = 100000;
constexpr qint64 kGlobalWriteWork = 10000000;
// Memory of a local besides two bytes per character: hash node and text heads.
constexpr qint64 kLocalOverhead = 64;
// Characters of a subscript that an error text shows.
constexpr qsizetype kDetailSubscript = 40;

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The numeric interpretation of a text in canonical form: its leading number
// ("12abc" is 12, "abc" is 0), without superfluous zeros ("007.50" is 7.5,
// "0.5" is .5).
QString canonicalNumber(const QString& text)
{
    // Each '-' flips the sign and each '+' is skipped: "-+-5" gives "5".
    qsizetype i = 0;
    bool negative = false;
    while (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        if (text[i] == QLatin1Char('-'))
            negative = !negative;
        ++i;
    }
    // Leading zeros of the whole part and trailing ones of the fraction are skipped.
    while (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    const qsizetype wholeStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const QStringView whole = QStringView(text).mid(wholeStart, i - wholeStart);
    QStringView fraction;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // Trailing fraction zeros are dropped from end: "1.250" keeps "25", and "3.000" keeps
        // none, giving "3".
        qsizetype end = i;
        while (end > fractionStart && text[end - 1] == QLatin1Char('0'))
            --end;
        fraction = QStringView(text).mid(fractionStart, end - fractionStart);
    }
    // An empty whole and fraction is zero and loses its sign: "-0.00" and "abc" both give "0".
    if (whole.isEmpty() && fraction.isEmpty())
        return QStringLiteral("0");
    QString result = negative ? QStringLiteral("-") : QString();
    result += whole;
    if (!fraction.isEmpty())
        result += QLatin1Char('.') + fraction.toString();
    return result;
}

// Integer part of the numeric interpretation, held within a sane range.
qsizetype toPosition(const QString& text)
{
    const QString number = canonicalNumber(text);
    // Only the part before the point counts: "3.9" gives 3, and "-.5" gives "-", which is treated
    // as 0.
    const QString whole = number.section(QLatin1Char('.'), 0, 0);
    if (whole.isEmpty() || whole == QLatin1String("-"))
        return 0;
    bool ok = false;
    const qint64 value = whole.toLongLong(&ok);
    // A whole part too long for qint64 is clamped in the direction of its sign. The bound keeps
    // every result between -1 and kMaxString + 1.
    if (!ok)
        return whole.startsWith(QLatin1Char('-')) ? -1 : Interpreter::kMaxString + 1;
    return qsizetype(qBound<qint64>(-1, value, Interpreter::kMaxString + 1));
}

// Pieces from to to (counted from 1) of text cut at each delimiter from the
// left; passed counts the delimiters it went past.
QString piece(const QString& text, const QString& delimiter, qsizetype from, qsizetype to,
              qsizetype* passed)
{
    *passed = 0;
    if (delimiter.isEmpty())
        return {};
    from = qMax<qsizetype>(from, 1);
    if (to < from)
        return {};
    qsizetype start = 0;
    // pos: where piece k begins.
    for (qsizetype k = 1, pos = 0;; ++k) {
        if (k == from)
            start = pos;
        const qsizetype found = text.indexOf(delimiter, pos);
        if (found < 0)
            return k < from ? QString() : text.mid(start);
        if (k == to)
            return text.mid(start, found - start);
        pos = found + delimiter.size();
        ++*passed;
    }
}

// Number of pieces of text cut at each delimiter (occurrences that do not overlap).
qsizetype pieceCount(const QString& text, const QString& delimiter)
{
    // "a,,b" gives 3, and a text without the delimiter gives 1. The delimiter must not be empty,
    // because an empty one is found at the same position forever; function() returns 0 for that
    // case without calling this.
    qsizetype count = 1;
    for (qsizetype pos = text.indexOf(delimiter); pos >= 0;
         pos = text.indexOf(delimiter, pos + delimiter.size()))
        ++count;
    return count;
}

// Characters from to to, counted from 1 and clipped to the text: "hello" from 2 to 4 gives "ell".
// A start beyond the end gives "".
QString extract(const QString& text, qsizetype from, qsizetype to)
{
    from = qMax<qsizetype>(from, 1);
    to = qMin<qsizetype>(to, text.size());
    if (to < from)
        return {};
    return text.mid(from - 1, to - from + 1);
}
} // namespace

Interpreter::Interpreter(QHash<QString, QString>* locals, Globals* globals, Limits limits)
    : m_locals(locals), m_globals(globals), m_limits(limits)
{
}

// Estimate used for the locals budget. A key of 3 characters with a value of 5 gives 64 + 16 = 80.
qint64 Interpreter::localBytes(qsizetype keySize, qsizetype valueSize)
{
    return kLocalOverhead + 2 * (qint64(keySize) + qint64(valueSize));
}

// The result's length equals the keySize that reference and subscripts count, namely the name plus
// one separator and the characters of each subscript.
QString Interpreter::localKey(const QString& name, const QStringList& subscripts)
{
    if (subscripts.isEmpty())
        return name;
    return name + kSubscriptSeparator + subscripts.join(kSubscriptSeparator);
}

QString Interpreter::execute(const QString& line)
{
    // Parser state, output, work and depth are reset for each line, so the limits apply per line.
    m_line = line;
    m_pos = 0;
    m_depth = 0;
    m_out.clear();
    m_quit = false;
    m_work = 0;
    m_localsBytes = 0;
    // The map may have changed since the last line, so its byte total is recomputed from every
    // entry.
    for (auto it = m_locals->cbegin(); it != m_locals->cend(); ++it)
        m_localsBytes += localBytes(it.key().size(), it.value().size());
    while (!m_quit) {
        while (!atEnd() && peek() == QLatin1Char(' '))
            ++m_pos;
        // A ';' outside a literal ends the line, and anything after it is ignored.
        if (atEnd() || peek() == QLatin1Char(';'))
            break;
        command();
    }
    return m_out;
}

void Interpreter::command()
{
    work(kStepWork);
    QString word;
    while (!atEnd() && isLetter(peek()))
        word.append(m_line[m_pos++]);
    word = word.toUpper();
    // syntax() always throws, so kind is set on every path that continues.
    enum { Set, Write, Do, Quit } kind;
    if (word == QLatin1String("S") || word == QLatin1String("SET"))
        kind = Set;
    else if (word == QLatin1String("W") || word == QLatin1String("WRITE"))
        kind = Write;
    else if (word == QLatin1String("D") || word == QLatin1String("DO"))
        kind = Do;
    else if (word == QLatin1String("Q") || word == QLatin1String("QUIT"))
        kind = Quit;
    else
        syntax();

    if (kind == Quit) {
        // QUIT takes no argument, so only the end of the line or a blank may follow.
        if (!atEnd() && peek() != QLatin1Char(' '))
            syntax();
        m_quit = true;
        return;
    }
    // Arguments follow after exactly one blank; argumentless forms are not supported.
    expect(QLatin1Char(' '));
    if (atEnd() || peek() == QLatin1Char(' '))
        syntax();
    do {
        switch (kind) {
        case Set:
            setArgument();
            break;
        case Write:
            writeArgument();
            break;
        case Do:
            doArgument();
            break;
        case Quit:
            break;
        }
    } while (accept(QLatin1Char(',')));
    // After the last comma-separated argument, only the end of the line or a blank may follow.
    if (!atEnd() && peek() != QLatin1Char(' '))
        syntax();
}

void Interpreter::setArgument()
{
    const Ref ref = reference();
    expect(QLatin1Char('='));
    assign(ref, expression());
}

void Interpreter::writeArgument()
{
    // Each '!' appends one line break: "W !!" writes two.
    if (peek() == QLatin1Char('!')) {
        while (accept(QLatin1Char('!')))
            m_out += QLatin1String("\r\n");
        if (!atEnd() && peek() != QLatin1Char(',') && peek() != QLatin1Char(' '))
            syntax();
    } else {
        const QString value = expression();
        work(value.size());
        m_out += value;
    }
    // The check runs after appending, so output may exceed the limit by one argument before the
    // line fails.
    if (m_out.size() > kMaxOutput)
        throw Error{QStringLiteral("<STORE>"),
                    QStringLiteral("Ausgabe: mehr als %1 Zeichen").arg(kMaxOutput)};
}

void Interpreter::doArgument()
{
    QString label;
    // "D ^X" has no label. A missing '^' throws <NOLINE> with the label as detail.
    if (peek() != QLatin1Char('^'))
        label = name();
    if (!accept(QLatin1Char('^')))
        throw Error{QStringLiteral("<NOLINE>"), label};
    const QString routine = name();
    // Routine arguments are not supported.
    if (peek() == QLatin1Char('('))
        syntax();
    // The client runs ^%XTT after every connect; it has nothing to do here.
    if (label.isEmpty() && routine == QLatin1String("%XTT"))
        return;
    throw Error{QStringLiteral("<NOROUTINE>"),
                (label.isEmpty() ? QString() : label) + QLatin1Char('^') + routine};
}

// '_' is the only binary operator. It concatenates left to right, and each join is charged both
// lengths and checked against kMaxString.
QString Interpreter::expression()
{
    QString value = atom();
    while (accept(QLatin1Char('_'))) {
        const QString next = atom();
        work(value.size() + next.size());
        value = checked(value + next);
    }
    return value;
}

QString Interpreter::atom()
{
    // On success the depth is restored at the end. After a throw, execute resets it for the next
    // line.
    if (++m_depth > kMaxDepth)
        throw Error{QStringLiteral("<STACK>"), QString()};
    work(kStepWork);
    QString value;
    const QChar c = peek();
    if (c == QLatin1Char('"')) {
        value = stringLiteral();
    } else if (isDigit(c) || c == QLatin1Char('.')) {
        value = numberLiteral();
    } else if (c == QLatin1Char('-') || c == QLatin1Char('+')) {
        ++m_pos;
        const QString text = atom();
        work(kCharacterWork * text.size());
        const QString operand = canonicalNumber(text);
        // Sign operators force a number: "-"5"" gives "-5", "-"-5"" gives "5", "-0" gives "0", and
        // "+"007"" gives "7".
        if (c == QLatin1Char('+') || operand == QLatin1String("0"))
            value = operand;
        else if (operand.startsWith(QLatin1Char('-')))
            value = operand.mid(1);
        else
            value = QLatin1Char('-') + operand;
    } else if (c == QLatin1Char('$')) {
        value = function();
    } else if (c == QLatin1Char('(')) {
        ++m_pos;
        value = expression();
        expect(QLatin1Char(')'));
    } else if (c == QLatin1Char('^') || c == QLatin1Char('%') || isLetter(c)) {
        const Ref ref = reference();
        const std::optional<QString> found = lookup(ref);
        if (!found) {
            // Locals show with '*' and globals with '^'. Subscripts longer than 40 characters are
            // cut and end in "...".
            QString detail =
                ref.global ? QStringLiteral("^") + ref.name : QStringLiteral("*") + ref.name;
            if (!ref.subscripts.isEmpty()) {
                QStringList shown;
                for (const QString& subscript : ref.subscripts)
                    shown.append(subscript.size() > kDetailSubscript
                                     ? subscript.left(kDetailSubscript) + QStringLiteral("...")
                                     : subscript);
                detail += QLatin1Char('(') + shown.join(QLatin1Char(',')) + QLatin1Char(')');
            }
            throw Error{QStringLiteral("<UNDEFINED>"), detail};
        }
        value = *found;
    } else {
        syntax();
    }
    --m_depth;
    return value;
}

QString Interpreter::function()
{
    expect(QLatin1Char('$'));
    QString word;
    while (!atEnd() && isLetter(peek()))
        word.append(m_line[m_pos++]);
    word = word.toUpper();
    // A function name must be followed directly by '('.
    if (word.isEmpty() || peek() != QLatin1Char('('))
        syntax();
    ++m_pos;
    QString result;
    if (word == QLatin1String("P") || word == QLatin1String("PIECE")) {
        const QString text = expression();
        expect(QLatin1Char(','));
        const QString delimiter = expression();
        qsizetype from = 1;
        qsizetype to = 1;
        if (accept(QLatin1Char(','))) {
            from = position(expression());
            // Without positions, pieces 1 to 1 are taken. With one position, from and to are
            // equal, as in $PIECE(x,",",2).
            to = accept(QLatin1Char(',')) ? position(expression()) : from;
        }
        // A search may compare each character with the whole delimiter.
        work(text.size() * qMax<qint64>(1, delimiter.size()));
        qsizetype passed = 0;
        result = piece(text, delimiter, from, to, &passed);
        work(passed * kDelimiterWork + result.size());
    } else if (word == QLatin1String("G") || word == QLatin1String("GET")) {
        const Ref ref = reference();
        const std::optional<QString> found = lookup(ref);
        const QString fallback = accept(QLatin1Char(',')) ? expression() : QString();
        // A missing value yields the second argument or "". A global lookup is charged read work
        // either way.
        result = found.value_or(fallback);
    } else if (word == QLatin1String("L") || word == QLatin1String("LENGTH")) {
        const QString text = expression();
        if (accept(QLatin1Char(','))) {
            const QString delimiter = expression();
            work(text.size() * qMax<qint64>(1, delimiter.size()));
            // An empty delimiter counts 0 pieces without searching.
            const qsizetype count = delimiter.isEmpty() ? 0 : pieceCount(text, delimiter);
            work(count * kDelimiterWork);
            result = QString::number(count);
        } else {
            result = QString::number(text.size());
        }
    } else if (word == QLatin1String("E") || word == QLatin1String("EXTRACT")) {
        const QString text = expression();
        qsizetype from = 1;
        qsizetype to = 1;
        if (accept(QLatin1Char(','))) {
            from = position(expression());
            to = accept(QLatin1Char(',')) ? position(expression()) : from;
        }
        result = extract(text, from, to);
        work(result.size());
    } else {
        throw Error{QStringLiteral("<FUNCTION>"), QLatin1Char('$') + word};
    }
    expect(QLatin1Char(')'));
    return result;
}

QString Interpreter::stringLiteral()
{
    expect(QLatin1Char('"'));
    QString value;
    for (;;) {
        if (atEnd())
            syntax();
        const QChar c = m_line[m_pos++];
        if (c == QLatin1Char('"')) {
            if (!accept(QLatin1Char('"')))
                break;
        }
        value.append(c);
    }
    work(value.size());
    return checked(value);
}

QString Interpreter::numberLiteral()
{
    QString text;
    while (!atEnd() && isDigit(peek()))
        text.append(m_line[m_pos++]);
    if (accept(QLatin1Char('.'))) {
        text.append(QLatin1Char('.'));
        while (!atEnd() && isDigit(peek()))
            text.append(m_line[m_pos++]);
    }
    // A lone "." is refused, as is a letter or a second point directly after the digits, such as
    // "12A" or "1.2.3". A leading point such as ".50" gives ".5".
    if (text == QLatin1String(".") ||
        (!atEnd() && (isLetter(peek()) || peek() == QLatin1Char('.'))))
        syntax();
    work(kCharacterWork * text.size());
    return canonicalNumber(checked(text));
}

Interpreter::Ref Interpreter::reference()
{
    Ref ref;
    ref.global = accept(QLatin1Char('^'));
    ref.name = name();
    // keySize grows in subscripts by one separator plus each subscript's length, matching the
    // length of localKey's result.
    ref.keySize = ref.name.size();
    if (peek() == QLatin1Char('('))
        subscripts(&ref);
    return ref;
}

QString Interpreter::name(bool allowPercent)
{
    QString result;
    if (allowPercent && peek() == QLatin1Char('%'))
        result.append(m_line[m_pos++]);
    else if (!isLetter(peek()))
        syntax();
    while (!atEnd() && (isLetter(peek()) || isDigit(peek())))
        result.append(m_line[m_pos++]);
    // Names are limited to 31 characters.
    if (result.size() > 31)
        syntax();
    return result;
}

void Interpreter::subscripts(Ref* ref)
{
    expect(QLatin1Char('('));
    qsizetype count = 0;
    do {
        const QString value = expression();
        // Empty subscripts are refused, and so are subscripts containing the separator, which
        // would make local keys ambiguous.
        if (value.isEmpty() || value.contains(kSubscriptSeparator))
            throw Error{QStringLiteral("<SUBSCRIPT>"), QString()};
        if (++count > 31)
            throw Error{QStringLiteral("<SUBSCRIPT>"), QString()};
        ref->keySize += 1 + value.size();
        // A local with such a key would not fit: its subscripts are not kept.
        if (!ref->global && localBytes(ref->keySize, 0) > m_limits.localsBytes) {
            ref->beyondLocals = true;
            ref->subscripts.clear();
        }
        if (!ref->beyondLocals)
            ref->subscripts.append(value);
    } while (accept(QLatin1Char(',')));
    expect(QLatin1Char(')'));
}

std::optional<QString> Interpreter::lookup(const Ref& ref)
{
    if (ref.global) {
        work(kGlobalReadWork + kCharacterWork * ref.keySize);
        std::optional<QString> value = m_globals->get(ref.name, ref.subscripts);
        work(value ? value->size() : 0);
        return value;
    }
    // A marked local can never have been stored, because assign refuses it, so it is undefined
    // without a search.
    if (ref.beyondLocals)
        return std::nullopt;
    work(kCharacterWork * ref.keySize);
    const QString key = localKey(ref.name, ref.subscripts);
    const auto it = m_locals->constFind(key);
    if (it == m_locals->constEnd())
        return std::nullopt;
    return *it;
}

void Interpreter::assign(const Ref& ref, const QString& value)
{
    if (ref.global) {
        // Counted once done: before the sign-on a write is refused as <PROTECT>.
        m_globals->set(ref.name, ref.subscripts, value);
        work(kGlobalWriteWork + kCharacterWork * ref.keySize + value.size());
        return;
    }
    // A local too large even without a value fails here with <STORE>.
    if (ref.beyondLocals)
        localsFull();
    work(kCharacterWork * ref.keySize);
    const QString key = localKey(ref.name, ref.subscripts);
    const auto it = m_locals->find(key);
    const bool known = it != m_locals->end();
    // Only a new key can raise the count, so overwriting is allowed at kMaxLocals.
    if (!known && m_locals->size() >= kMaxLocals)
        throw Error{QStringLiteral("<STORE>"),
                    QStringLiteral("Lokale Variablen: mehr als %1").arg(kMaxLocals)};
    // The old entry's estimate is replaced: overwriting a 5-character value with 10 characters
    // under a 3-character key changes 80 to 90, adding 10.
    const qint64 bytes = m_localsBytes + localBytes(key.size(), value.size()) -
                         (known ? localBytes(key.size(), it->size()) : 0);
    if (bytes > m_limits.localsBytes)
        localsFull();
    // The total and the map change only after every check passes, so a refused assignment leaves
    // both as they were.
    m_localsBytes = bytes;
    if (known)
        *it = value;
    else
        m_locals->insert(key, value);
}

void Interpreter::work(qint64 units)
{
    m_work += units;
    // Work accumulates over the whole line, so the limit covers the sum of all commands, not each
    // one.
    if (m_work > m_limits.work)
        throw Error{QStringLiteral("<LIMIT>"),
                    QStringLiteral("Befehlszeile zu aufwendig: mehr als %1 Arbeitsschritte")
                        .arg(m_limits.work)};
}

void Interpreter::localsFull() const
{
    throw Error{QStringLiteral("<STORE>"),
                QStringLiteral("Lokale Variablen: mehr als %1 Bytes").arg(m_limits.localsBytes)};
}

qsizetype Interpreter::position(const QString& text)
{
    work(kCharacterWork * text.size());
    return toPosition(text);
}

QChar Interpreter::peek(qsizetype ahead) const
{
    // Past the end, this returns a null QChar, which equals none of the characters the parser
    // compares against.
    return m_pos + ahead < m_line.size() ? m_line[m_pos + ahead] : QChar();
}

bool Interpreter::accept(QChar c)
{
    if (atEnd() || m_line[m_pos] != c)
        return false;
    ++m_pos;
    return true;
}

void Interpreter::expect(QChar c)
{
    if (!accept(c))
        syntax();
}

void Interpreter::syntax() const
{
    throw Error{QStringLiteral("<SYNTAX>"), QString()};
}

// The value is returned unchanged when it is within kMaxString.
QString Interpreter::checked(QString value) const
{
    if (value.size() > kMaxString)
        throw Error{QStringLiteral("<MAXSTRING>"), QString()};
    return value;
}
