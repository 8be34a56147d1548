#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <QtMath>

// Window geometry is laid out in twips: 1440 twips per logical inch, so a
// window keeps its proportions on screens with another logical DPI.
inline int twipsToPixels(int twips, qreal logicalDpi)
{
    return qRound(twips * logicalDpi / 1440.0);
}

// Size in pixels for the given twips, at the logical DPI of the widget's screen.
inline QSize twipsSize(const QWidget* widget, int width, int height)
{
    return {twipsToPixels(width, widget->logicalDpiX()),
            twipsToPixels(height, widget->logicalDpiY())};
}

// Rectangle (left, top, width, height in twips) in pixels for a child of the widget.
inline QRect twipsRect(const QWidget* widget, int left, int top, int width, int height)
{
    const qreal dpiX = widget->logicalDpiX();
    const qreal dpiY = widget->logicalDpiY();
    return {twipsToPixels(left, dpiX), twipsToPixels(top, dpiY), twipsToPixels(width, dpiX),
            twipsToPixels(height, dpiY)};
}

// Places a child at its twips position.
inline void setTwipsGeometry(QWidget* child, int left, int top, int width, int height)
{
    const QWidget* reference = child->parentWidget() ? child->parentWidget() : child;
    child->setGeometry(twipsRect(reference, left, top, width, height));
}

// Widens labels and check boxes whose text does not fit the width laid out for
// them (the layout was made for a narrower font than most desktops have).
// Only ever grows a control, to the right.
void fitTextControls(QWidget* window);
