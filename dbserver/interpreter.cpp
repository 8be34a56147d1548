#include "interpreter.h"

namespace
{
constexpr int kMaxDepth = 100;
constexpr qsizetype kMaxOutput = Interpreter::kMaxString;
const QChar kSubscriptSeparator(0x01);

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
    qsizetype i = 0;
    bool negative = false;
    while (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        if (text[i] == QLatin1Char('-'))
            negative = !negative;
        ++i;
    }
    QString whole;
    while (i < text.size() && isDigit(text[i]))
        whole.append(text[i++]);
    QString fraction;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            fraction.append(text[i++]);
    }
    while (!whole.isEmpty() && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    if (whole.isEmpty() && fraction.isEmpty())
        return QStringLiteral("0");
    QString result = negative ? QStringLiteral("-") : QString();
    result += whole;
    if (!fraction.isEmpty())
        result += QLatin1Char('.') + fraction;
    return result;
}

// Integer part of the numeric interpretation, held within a sane range.
qsizetype toPosition(const QString& text)
{
    const QString number = canonicalNumber(text);
    const QString whole = number.section(QLatin1Char('.'), 0, 0);
    if (whole.isEmpty() || whole == QLatin1String("-"))
        return 0;
    bool ok = false;
    const qint64 value = whole.toLongLong(&ok);
    if (!ok)
        return whole.startsWith(QLatin1Char('-')) ? -1 : Interpreter::kMaxString + 1;
    return qsizetype(qBound<qint64>(-1, value, Interpreter::kMaxString + 1));
}

QString piece(const QString& text, const QString& delimiter, qsizetype from, qsizetype to)
{
    if (delimiter.isEmpty())
        return {};
    from = qMax<qsizetype>(from, 1);
    if (to < from)
        return {};
    const QStringList pieces = text.split(delimiter, Qt::KeepEmptyParts);
    if (from > pieces.size())
        return {};
    to = qMin<qsizetype>(to, pieces.size());
    return pieces.mid(from - 1, to - from + 1).join(delimiter);
}

QString extract(const QString& text, qsizetype from, qsizetype to)
{
    from = qMax<qsizetype>(from, 1);
    to = qMin<qsizetype>(to, text.size());
    if (to < from)
        return {};
    return text.mid(from - 1, to - from + 1);
}
} // namespace

Interpreter::Interpreter(QHash<QString, QString>* locals, Globals* globals)
    : m_locals(locals), m_globals(globals)
{
}

QString Interpreter::localKey(const QString& name, const QStringList& subscripts)
{
    if (subscripts.isEmpty())
        return name;
    return name + kSubscriptSeparator + subscripts.join(kSubscriptSeparator);
}

QString Interpreter::execute(const QString& line)
{
    m_line = line;
    m_pos = 0;
    m_depth = 0;
    m_out.clear();
    m_quit = false;
    while (!m_quit) {
        while (!atEnd() && peek() == QLatin1Char(' '))
            ++m_pos;
        if (atEnd() || peek() == QLatin1Char(';'))
            break;
        command();
    }
    return m_out;
}

void Interpreter::command()
{
    QString word;
    while (!atEnd() && isLetter(peek()))
        word.append(m_line[m_pos++]);
    word = word.toUpper();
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
    if (peek() == QLatin1Char('!')) {
        while (accept(QLatin1Char('!')))
            m_out += QLatin1String("\r\n");
        if (!atEnd() && peek() != QLatin1Char(',') && peek() != QLatin1Char(' '))
            syntax();
    } else {
        m_out += expression();
    }
    if (m_out.size() > kMaxOutput)
        throw Error{QStringLiteral("<STORE>"), QString()};
}

void Interpreter::doArgument()
{
    QString label;
    if (peek() != QLatin1Char('^'))
        label = name();
    if (!accept(QLatin1Char('^')))
        throw Error{QStringLiteral("<NOLINE>"), label};
    const QString routine = name();
    if (peek() == QLatin1Char('('))
        syntax();
    // The client runs ^%XTT after every connect; it has nothing to do here.
    if (label.isEmpty() && routine == QLatin1String("%XTT"))
        return;
    throw Error{QStringLiteral("<NOROUTINE>"),
                (label.isEmpty() ? QString() : label) + QLatin1Char('^') + routine};
}

QString Interpreter::expression()
{
    QString value = atom();
    while (accept(QLatin1Char('_')))
        value = checked(value + atom());
    return value;
}

QString Interpreter::atom()
{
    if (++m_depth > kMaxDepth)
        throw Error{QStringLiteral("<STACK>"), QString()};
    QString value;
    const QChar c = peek();
    if (c == QLatin1Char('"')) {
        value = stringLiteral();
    } else if (isDigit(c) || c == QLatin1Char('.')) {
        value = numberLiteral();
    } else if (c == QLatin1Char('-') || c == QLatin1Char('+')) {
        ++m_pos;
        const QString operand = canonicalNumber(atom());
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
            QString detail =
                ref.global ? QStringLiteral("^") + ref.name : QStringLiteral("*") + ref.name;
            if (!ref.subscripts.isEmpty())
                detail +=
                    QLatin1Char('(') + ref.subscripts.join(QLatin1Char(',')) + QLatin1Char(')');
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
            from = toPosition(expression());
            to = accept(QLatin1Char(',')) ? toPosition(expression()) : from;
        }
        result = piece(text, delimiter, from, to);
    } else if (word == QLatin1String("G") || word == QLatin1String("GET")) {
        const Ref ref = reference();
        const std::optional<QString> found = lookup(ref);
        const QString fallback = accept(QLatin1Char(',')) ? expression() : QString();
        result = found.value_or(fallback);
    } else if (word == QLatin1String("L") || word == QLatin1String("LENGTH")) {
        const QString text = expression();
        if (accept(QLatin1Char(','))) {
            const QString delimiter = expression();
            result = delimiter.isEmpty() ? QStringLiteral("0")
                                         : QString::number(text.count(delimiter) + 1);
        } else {
            result = QString::number(text.size());
        }
    } else if (word == QLatin1String("E") || word == QLatin1String("EXTRACT")) {
        const QString text = expression();
        qsizetype from = 1;
        qsizetype to = 1;
        if (accept(QLatin1Char(','))) {
            from = toPosition(expression());
            to = accept(QLatin1Char(',')) ? toPosition(expression()) : from;
        }
        result = extract(text, from, to);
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
    if (text == QLatin1String(".") ||
        (!atEnd() && (isLetter(peek()) || peek() == QLatin1Char('.'))))
        syntax();
    return canonicalNumber(checked(text));
}

Interpreter::Ref Interpreter::reference()
{
    Ref ref;
    ref.global = accept(QLatin1Char('^'));
    ref.name = name();
    if (peek() == QLatin1Char('('))
        ref.subscripts = subscripts();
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
    if (result.size() > 31)
        syntax();
    return result;
}

QStringList Interpreter::subscripts()
{
    expect(QLatin1Char('('));
    QStringList list;
    do {
        const QString value = expression();
        if (value.isEmpty() || value.contains(kSubscriptSeparator))
            throw Error{QStringLiteral("<SUBSCRIPT>"), QString()};
        list.append(value);
        if (list.size() > 31)
            throw Error{QStringLiteral("<SUBSCRIPT>"), QString()};
    } while (accept(QLatin1Char(',')));
    expect(QLatin1Char(')'));
    return list;
}

std::optional<QString> Interpreter::lookup(const Ref& ref)
{
    if (ref.global)
        return m_globals->get(ref.name, ref.subscripts);
    const auto it = m_locals->constFind(localKey(ref.name, ref.subscripts));
    if (it == m_locals->constEnd())
        return std::nullopt;
    return *it;
}

void Interpreter::assign(const Ref& ref, const QString& value)
{
    if (ref.global) {
        m_globals->set(ref.name, ref.subscripts, value);
        return;
    }
    const QString key = localKey(ref.name, ref.subscripts);
    if (!m_locals->contains(key) && m_locals->size() >= kMaxLocals)
        throw Error{QStringLiteral("<STORE>"), QString()};
    m_locals->insert(key, value);
}

QChar Interpreter::peek(qsizetype ahead) const
{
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

QString Interpreter::checked(QString value) const
{
    if (value.size() > kMaxString)
        throw Error{QStringLiteral("<MAXSTRING>"), QString()};
    return value;
}
