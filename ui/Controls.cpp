#include "ui/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velk::Controls {

QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
              int height)
{
    auto* l = add<QLabel>(parent, name, left, top, width, height);
    l->setText(text);
    return l;
}

QLineEdit* lineEdit(QWidget* parent, const QString& name, int left, int top, int width, int height)
{
    return add<QLineEdit>(parent, name, left, top, width, height);
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                    int height, unsigned bgr)
{
    auto* b = add<QPushButton>(parent, name, left, top, width, height);
    b->setText(text);
    if (bgr)
        b->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; }").arg(WindowLook::bgr(bgr).name()));
    return b;
}

} // namespace velk::Controls
