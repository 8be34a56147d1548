/*
 * Draws the about box's two pictures with QPainter at whatever pixel size the caller passes, so
 * each fits the label that shows it. Every position and length is a fraction of the width or
 * height, which keeps the drawings in proportion at any size. Each call returns a new pixmap.
 */
#include "aboutpictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap aboutSidePicture(QSize size)
{
    QPixmap pixmap(size);
    const qreal w = size.width();
    const qreal h = size.height();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // The sky fill down to 0.6 of the height and the ground fill below it together span the full
    // height of the pixmap.
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    sky.setColorAt(1, QColor(0xf4, 0xc0, 0x7a));
    painter.fillRect(QRectF(0, 0, w, h * 0.6), sky);
    painter.fillRect(QRectF(0, h * 0.6, w, h * 0.4), QColor(0x5b, 0x8a, 0x3c));

    // The road runs from the horizon towards the viewer.
    QPainterPath road;
    road.moveTo(w * 0.46, h * 0.6);
    road.lineTo(w * 0.54, h * 0.6);
    road.lineTo(w * 0.95, h);
    road.lineTo(w * 0.05, h);
    road.closeSubpath();
    painter.fillPath(road, QColor(0x4a, 0x4a, 0x4f));
    painter.setPen(QPen(QColor(0xf2, 0xf2, 0xf2), 2, Qt::DashLine));
    painter.drawLine(QPointF(w * 0.5, h * 0.62), QPointF(w * 0.5, h));

    // The truck: box, cab, wheels.
    const QRectF box(w * 0.16, h * 0.58, w * 0.5, h * 0.2);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
    painter.setBrush(QColor(0xe8, 0xe8, 0xe0));
    painter.drawRoundedRect(box, 3, 3);
    // The cab starts 2 pixels right of the box, is 0.7 of its height and shares its bottom edge;
    // at width 200 the box spans x 32 to 132 and the cab 134 to 174.
    const QRectF cab(box.right() + 2, box.top() + box.height() * 0.3, w * 0.2, box.height() * 0.7);
    painter.setBrush(QColor(0xc0, 0x2b, 0x2b));
    painter.drawRoundedRect(cab, 4, 4);
    painter.setBrush(QColor(0xbf, 0xdf, 0xf5));
    painter.drawRect(QRectF(cab.left() + cab.width() * 0.45, cab.top() + cab.height() * 0.12,
                            cab.width() * 0.4, cab.height() * 0.35));
    painter.setBrush(QColor(0x18, 0x18, 0x18));
    const qreal radius = w * 0.06;
    // At width 200 the radius is 12 and the wheel centres lie at x 52, 116 and 162, each 0.4
    // radius below the box bottom.
    for (qreal x : {box.left() + w * 0.1, box.right() - w * 0.08, cab.right() - w * 0.06})
        painter.drawEllipse(QPointF(x, box.bottom() + radius * 0.4), radius, radius);

    painter.setPen(QColor(0xff, 0xff, 0xff));
    painter.setFont(QFont(QString(), 7, QFont::Bold));
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("QUARNO"));
    return pixmap;
}

QPixmap aboutBannerPicture(QSize size)
{
    QPixmap pixmap(size);
    // The transparent fill keeps the corners outside the rounded band see-through.
    pixmap.fill(Qt::transparent);
    const QRectF area(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient band(area.topLeft(), area.topRight());
    band.setColorAt(0, QColor(0x12, 0x33, 0x5e));
    band.setColorAt(1, QColor(0x2e, 0x7d, 0x9a));
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(area, 6, 6);

    // Three stripes as a moving-goods mark, then the name.
    const qreal unit = area.height() / 8;
    painter.setBrush(QColor(0xf4, 0xb0, 0x42));
    for (int i = 0; i < 3; ++i)
        painter.drawRect(QRectF(area.left() + unit * (1 + i * 0.6),
                                area.top() + unit * (2 + i * 1.5), unit * (4 - i), unit));
    QFont font;
    font.setBold(true);
    font.setPixelSize(qMax(8, int(area.height() * 0.5)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area.adjusted(unit * 6.5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("dorvanel"));
    return pixmap;
}
