/*
 * Records each request, lets onShow act, then answers from the queue. With an empty queue it
 * answers the YesNo default, otherwise Ok.
 */
#include "fakemessageboxes.h"

Msg::Answer FakeMessageBoxes::show(const MessageBoxRequest& request)
{
    shown.append(request);
    if (onShow)
        onShow(request);
    if (!answers.isEmpty())
        return answers.takeFirst();
    return request.buttons == Msg::Buttons::YesNo ? request.defaultAnswer : Msg::Answer::Ok;
}
