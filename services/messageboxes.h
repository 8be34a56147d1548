#pragma once

#include <QString>

// Message boxes go through this one service, so that tests can answer them and
// read back every box shown. Production installs a QMessageBox implementation;
// without one installed, boxes are written to stderr and answered with their
// first button.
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

// Shows a modal box and waits for the answer.
Msg::Answer messageBox(const QString& title, const QString& text, Msg::Icon icon = Msg::Icon::None,
                       Msg::Buttons buttons = Msg::Buttons::Ok);
