/*
 * Paints the same small picture afresh at four pixel sizes and collects the results in one icon,
 * so that none of these sizes is scaled from another.
 */
#include "ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace velk {

QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // A sixteenth of the side: at size 48 it is 3 pixels, making the page 36 by 42.
        const qreal u = size / 16.0;
        p.setPen(QPen(QColor(0, 0, 192), u));
        p.setBrush(QColor(255, 255, 240));
        p.drawRect(QRectF(2 * u, 1 * u, 12 * u, 14 * u));
        p.setPen(QPen(QColor(0, 0, 192), u * 0.8));
        for (int line = 0; line < 3; ++line)
            p.drawLine(QPointF(4 * u, (4 + 2.5 * line) * u), QPointF(12 * u, (4 + 2.5 * line) * u));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(192, 0, 0));
        p.drawEllipse(QPointF(11 * u, 12 * u), 2.2 * u, 2.2 * u);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace velk
