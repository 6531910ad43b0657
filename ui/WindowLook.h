#pragma once

#include <QColor>
#include <QFont>

class QLineEdit;
class QWidget;

namespace velk::WindowLook {

// Twips to device-independent pixels at the screen's logical resolution (15 twips = 1 px at 96 dpi).
int px(int twips);
// Pixels back to twips.
int twips(int px);

void setGeometry(QWidget* widget, int left, int top, int width, int height);
void setClientSize(QWidget* window, int width, int height);

// A colour written as the classic &H00BBGGRR& value.
QColor bgr(unsigned value);
void setBackground(QWidget* widget, const QColor& colour);
void setTextColour(QWidget* widget, const QColor& colour);

// A CJK font by its classic name, with the fontconfig families that stand in for it here.
QFont cjkFont(const QString& family, qreal pointSize, bool bold = false);

// Shows every typed character as the given mask character ('*' or '@').
void maskPassword(QLineEdit* edit, QChar mask);

} // namespace velk::WindowLook
