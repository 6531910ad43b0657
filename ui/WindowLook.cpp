#include "ui/WindowLook.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace velk::WindowLook {

namespace {

qreal dpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

} // namespace

int px(int twips)
{
    return qRound(twips * dpi() / 1440.0);
}

int twips(int px)
{
    return qRound(px * 1440.0 / dpi());
}

void setGeometry(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

void setClientSize(QWidget* window, int width, int height)
{
    window->setFixedSize(px(width), px(height));
}

QColor bgr(unsigned value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QFont cjkFont(const QString& family, qreal pointSize, bool bold)
{
    // The Windows names first; fontconfig finds the Noto CJK faces that stand in for them here.
    static const QHash<QString, QStringList> standIns = {
        {QStringLiteral("黑体"), {QStringLiteral("SimHei"), QStringLiteral("Noto Sans CJK SC")}},
        {QStringLiteral("宋体"), {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")}},
        {QStringLiteral("新宋体"), {QStringLiteral("NSimSun"), QStringLiteral("Noto Sans Mono CJK SC")}},
        {QStringLiteral("楷体_GB2312"),
         {QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN"), QStringLiteral("Noto Serif CJK SC")}},
    };
    QFont font;
    font.setFamilies(QStringList{family} + standIns.value(family, {QStringLiteral("Noto Sans CJK SC")}) +
                     QStringList{QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void framePanel(QGroupBox* panel)
{
    // The border starts half a caption down, so that the caption, on the panel's own colour,
    // interrupts its top line. A style sheet takes the place of the palette's background, so the
    // panel's colour is written into it.
    const int half = panel->fontMetrics().height() / 2;
    const QString colour = panel->palette().color(QPalette::Window).name();
    panel->setStyleSheet(
        QStringLiteral("QGroupBox#%1 { background-color: %2; border: 1px solid %3; margin-top: %4px; }"
                       "QGroupBox#%1::title { subcontrol-origin: margin; subcontrol-position: top left;"
                       " left: 8px; padding: 0px 2px; background-color: %2; }")
            .arg(panel->objectName(), colour, QColor(128, 128, 128).name())
            .arg(half));
}

void frameBorder(QFrame* frame)
{
    // Etched: a dark and a light line, drawn from the frame's own colour, its text untouched.
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setLineWidth(1);
}

void fitOneLine(QLabel* label)
{
    label->setWordWrap(false);
    QFont font = label->font();
    constexpr qreal Smallest = 6;
    while (QFontMetrics(font).horizontalAdvance(label->text()) > label->width() &&
           font.pointSizeF() > Smallest)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}

void maskPassword(QLineEdit* edit, QChar mask)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(mask.unicode()));
}

} // namespace velk::WindowLook
