#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The server's small command language behind "Xecute": SET, WRITE, DO and
// QUIT (abbreviated S, W, D, Q) with string and number literals, "_",
// local and global variables with subscripts, $PIECE, $GET, $LENGTH and
// $EXTRACT. It touches nothing but the session's locals and the globals.
class Interpreter
{
public:
    // A failed command: code such as "<SYNTAX>" and what it concerns.
    struct Error {
        QString code;
        QString detail;
        QString text() const { return detail.isEmpty() ? code : code + QLatin1Char(' ') + detail; }
    };

    // Where globals live (the namespace database).
    class Globals
    {
    public:
        virtual ~Globals() = default;
        virtual std::optional<QString> get(const QString& name, const QStringList& subscripts) = 0;
        virtual void set(const QString& name, const QStringList& subscripts,
                         const QString& value) = 0;
    };

    static constexpr qsizetype kMaxString = 1000000;
    static constexpr qsizetype kMaxLocals = 10000;

    // What the locals may hold and what one command line may do.
    struct Limits {
        // Memory of all locals together, estimated as localBytes() of each.
        qint64 localsBytes;
        // Work units: one for each character read, copied, searched or made,
        // more for each step and each access to a global.
        qint64 work;
    };
    // A connection signed on (the operator may set other localsBytes).
    static constexpr Limits kSignedOn = {16LL * 1024 * 1024, 100000000};
    // Before the sign-on: room for what the sign-on sets and reads, and little more.
    static constexpr Limits kBeforeSignOn = {64 * 1024, 1000000};

    Interpreter(QHash<QString, QString>* locals, Globals* globals, Limits limits = kSignedOn);

    // Runs one command line; gives what it wrote. Throws Error.
    QString execute(const QString& line);

    // Key of a local variable in the locals map.
    static QString localKey(const QString& name, const QStringList& subscripts = {});
    // Memory a local takes by the estimate that Limits::localsBytes bounds.
    static qint64 localBytes(qsizetype keySize, qsizetype valueSize);

private:
    struct Ref {
        bool global = false;
        QString name;
        QStringList subscripts;
        // Characters of name and subscripts with a separator before each.
        qsizetype keySize = 0;
        // A local whose subscripts alone exceed what the locals may hold: it
        // can be neither set nor found, and its subscripts are not kept.
        bool beyondLocals = false;
    };

    void command();
    void setArgument();
    void writeArgument();
    void doArgument();
    QString expression();
    QString atom();
    QString function();
    QString stringLiteral();
    QString numberLiteral();
    Ref reference();
    QString name(bool allowPercent = true);
    void subscripts(Ref* ref);
    std::optional<QString> lookup(const Ref& ref);
    void assign(const Ref& ref, const QString& value);
    // Counts work; past the line's budget the line fails with <LIMIT>.
    void work(qint64 units);
    // A position argument ($PIECE, $EXTRACT) as a number.
    qsizetype position(const QString& text);
    [[noreturn]] void localsFull() const;

    QChar peek(qsizetype ahead = 0) const;
    bool atEnd() const { return m_pos >= m_line.size(); }
    bool accept(QChar c);
    void expect(QChar c);
    [[noreturn]] void syntax() const;
    QString checked(QString value) const;

    QHash<QString, QString>* m_locals;
    Globals* m_globals;
    Limits m_limits;
    qint64 m_localsBytes = 0;
    qint64 m_work = 0;
    QString m_line;
    qsizetype m_pos = 0;
    int m_depth = 0;
    QString m_out;
    bool m_quit = false;
};
