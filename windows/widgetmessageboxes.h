#pragma once

#include "messageboxes.h"

// Message boxes as modal QMessageBoxes over the active window.
class WidgetMessageBoxes : public MessageBoxes
{
public:
    Msg::Answer show(const MessageBoxRequest& request) override;
};
