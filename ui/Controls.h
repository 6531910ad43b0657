#pragma once

#include "ui/WindowLook.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velk::Controls {

// A child control with its designer name, placed in twips.
template <typename T> T* add(QWidget* parent, const QString& name, int left, int top, int width, int height)
{
    auto* control = new T(parent);
    control->setObjectName(name);
    WindowLook::setGeometry(control, left, top, width, height);
    return control;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
              int height);
QLineEdit* lineEdit(QWidget* parent, const QString& name, int left, int top, int width, int height);
// A button; `bgr` is its face colour in the classic &H00BBGGRR& form, 0 for the system's own. A
// coloured face is drawn flat in exactly that colour, with the focus shown by a darker border.
QPushButton* button(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                    int height, unsigned bgr = 0);

// The label says what the control is: its buddy, and the control's spoken name is the caption
// without its colon and blanks ("密 码:" is spoken 密码).
void nameBy(QLabel* label, QWidget* control);
// A spoken name from a caption, as nameBy makes it.
QString spokenName(const QString& caption);

} // namespace velk::Controls
