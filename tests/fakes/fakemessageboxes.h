#pragma once

#include "messageboxes.h"

#include <QList>
#include <functional>

// Records every box shown and answers from a queue; when it is empty, with the
// box's default button, as a user pressing Enter would.
// onShow runs while a box is "open", like the events a real modal box lets run.
class FakeMessageBoxes : public MessageBoxes
{
public:
    Msg::Answer show(const MessageBoxRequest& request) override;

    QList<MessageBoxRequest> shown;
    QList<Msg::Answer> answers;
    std::function<void(const MessageBoxRequest&)> onShow;
};
