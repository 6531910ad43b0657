#pragma once

#include <QColor>
#include <QFont>

class QFrame;
class QGroupBox;
class QLabel;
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

// The classic frame of a panel: a border all round, the caption standing in its top line.
void framePanel(QGroupBox* panel);
// The classic border of a frame without a caption.
void frameBorder(QFrame* frame);

// Keeps a caption on one line within its given width: where the stand-in face is wider than the
// classic one, the caption is drawn a little smaller rather than wrapped, cut or moved.
void fitOneLine(QLabel* label);

// Shows every typed character as the given mask character ('*' or '@').
void maskPassword(QLineEdit* edit, QChar mask);

} // namespace velk::WindowLook
