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

    Interpreter(QHash<QString, QString>* locals, Globals* globals);

    // Runs one command line; gives what it wrote. Throws Error.
    QString execute(const QString& line);

    // Key of a local variable in the locals map.
    static QString localKey(const QString& name, const QStringList& subscripts = {});

private:
    struct Ref {
        bool global = false;
        QString name;
        QStringList subscripts;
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
    QStringList subscripts();
    std::optional<QString> lookup(const Ref& ref);
    void assign(const Ref& ref, const QString& value);

    QChar peek(qsizetype ahead = 0) const;
    bool atEnd() const { return m_pos >= m_line.size(); }
    bool accept(QChar c);
    void expect(QChar c);
    [[noreturn]] void syntax() const;
    QString checked(QString value) const;

    QHash<QString, QString>* m_locals;
    Globals* m_globals;
    QString m_line;
    qsizetype m_pos = 0;
    int m_depth = 0;
    QString m_out;
    bool m_quit = false;
};
