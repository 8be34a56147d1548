/*
 * Every message box goes through one replaceable service. messageBox packs its arguments into a
 * request for instance(), which is the installed service or else a fallback that prints the box.
 */
#include "messageboxes.h"

#include <cstdio>

namespace
{
class StderrBoxes : public MessageBoxes
{
public:
    Msg::Answer show(const MessageBoxRequest& r) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(r.title), qPrintable(r.text));
        // Ok boxes answer Ok; a Yes/No box answers its default button, as Enter would.
        return r.buttons == Msg::Buttons::YesNo ? r.defaultAnswer : Msg::Answer::Ok;
    }
};

StderrBoxes fallback;
MessageBoxes* installed = nullptr;
} // namespace

MessageBoxes& MessageBoxes::instance()
{
    return installed ? *installed : fallback;
}

void MessageBoxes::setInstance(MessageBoxes* boxes)
{
    installed = boxes;
}

Msg::Answer messageBox(const QString& title, const QString& text, Msg::Icon icon,
                       Msg::Buttons buttons, Msg::Answer defaultAnswer)
{
    return MessageBoxes::instance().show({title, text, icon, buttons, defaultAnswer});
}
