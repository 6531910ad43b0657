/*
 * Builds a window's labels, edit fields and buttons at fixed places given in twips, and ties
 * labels to the controls they describe. The three builders go through add(), which parents, names
 * and places the control, so the parent widget owns what they return.
 */
#include "ui/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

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
    // Zero means that no colour was given, so a pure black face cannot be asked for.
    if (bgr) {
        // A border of its own makes the style draw the face as given, without the platform's
        // gradient; pressing darkens it, and the keyboard focus shows as a thicker border.
        const QColor face = WindowLook::bgr(bgr);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; }"
                           "QPushButton:pressed { background-color: %3; }"
                           "QPushButton:focus { border: 2px solid %4; }")
                .arg(face.name(), face.darker(170).name(), face.darker(115).name(), QColor(0, 0, 0).name()));
    }
    return b;
}

QString spokenName(const QString& caption)
{
    QString name = caption;
    name.remove(QRegularExpression(QStringLiteral("[\\s:：]")));
    name.remove(QLatin1Char('&'));
    return name;
}

void nameBy(QLabel* label, QWidget* control)
{
    // The buddy receives the focus when the label's mnemonic is pressed.
    label->setBuddy(control);
    // Taken once from the present caption; a later change of the label's text needs another call.
    control->setAccessibleName(spokenName(label->text()));
}

} // namespace velk::Controls
