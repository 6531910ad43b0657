#pragma once

#include <QFont>

class QLineEdit;
class QWidget;

namespace velk::WindowLook {

// Twips to device-independent pixels at the screen's logical resolution (15 twips = 1 px at 96 dpi).
int px(int twips);

void setGeometry(QWidget* widget, int left, int top, int width, int height);
void setClientSize(QWidget* window, int width, int height);

// A CJK font by its classic name, with the fontconfig families that stand in for it here.
QFont cjkFont(const QString& family, int pointSize);

// Shows every typed character as the given mask character ('*' or '@').
void maskPassword(QLineEdit* edit, QChar mask);

} // namespace velk::WindowLook
