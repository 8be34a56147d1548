#pragma once

#include <QString>

// Message boxes go through this one service, so that tests can answer them and
// read back every box shown. Production installs a QMessageBox implementation;
// without one installed, boxes are written to stderr and answered with their
// default button.
namespace Msg
{
enum class Icon { None, Information, Warning, Critical, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };
} // namespace Msg

struct MessageBoxRequest {
    QString title;
    QString text;
    Msg::Icon icon = Msg::Icon::None;
    Msg::Buttons buttons = Msg::Buttons::Ok;
    // The button that Enter presses; Esc always answers No (or Ok).
    Msg::Answer defaultAnswer = Msg::Answer::Yes;
};

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual Msg::Answer show(const MessageBoxRequest& request) = 0;

    // The installed service; never null. setInstance(nullptr) restores the default.
    static MessageBoxes& instance();
    static void setInstance(MessageBoxes* boxes);
};

// The title of the program's own boxes (its errors, the discard question).
inline const QString kProgrammTitel = QStringLiteral("QUARNO LKW-Zuordnung");

// Shows a modal box and waits for the answer.
Msg::Answer messageBox(const QString& title, const QString& text, Msg::Icon icon = Msg::Icon::None,
                       Msg::Buttons buttons = Msg::Buttons::Ok,
                       Msg::Answer defaultAnswer = Msg::Answer::Yes);
