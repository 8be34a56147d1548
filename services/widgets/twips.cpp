/*
 * Widens every non-wrapping text label and every check box in the window to its size hint, never
 * narrowing and keeping height and left edge.
 */
#include "twips.h"

#include <QCheckBox>
#include <QLabel>

void fitTextControls(QWidget* window)
{
    auto fit = [](QWidget* w) {
        const int needed = w->sizeHint().width();
        if (needed > w->width())
            w->resize(needed, w->height());
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->wordWrap() && label->pixmap().isNull())
            fit(label);
    }
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        fit(box);
}
