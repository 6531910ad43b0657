/*
 * Sizes and styles widgets from measures given in twips, with px as the one conversion behind both
 * geometry helpers.
 */
#include "WindowLook.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace velk::WindowLook {

int px(int twips)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    // An inch is 1440 twips: 300 twips give 20 px at 96 dpi and 25 px at 120 dpi.
    return qRound(twips * dpi / 1440.0);
}

void setGeometry(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

void setClientSize(QWidget* window, int width, int height)
{
    window->setFixedSize(px(width), px(height));
}

QFont cjkFont(const QString& family, int pointSize)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(pointSize);
    return font;
}

void maskPassword(QLineEdit* edit, QChar mask)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style property takes the character's code as a number, so '*' goes in as 42.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(mask.unicode()));
}

} // namespace velk::WindowLook
