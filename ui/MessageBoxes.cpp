#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace velk {

int QtMessageBoxes::titleRoom(const QString& title)
{
    // The title bar also holds the window's icon and its buttons, and window managers draw titles
    // in bold: a box is never narrower than that, or its title is cut.
    QFont bold = QApplication::font();
    bold.setBold(true);
    constexpr int Decorations = 130;
    return QFontMetrics(bold).horizontalAdvance(title) + Decorations;
}

void QtMessageBoxes::keepTitleWhole(QMessageBox& box)
{
    // QMessageBox sizes itself from its layout when shown; an empty item of the title's width
    // keeps the layout that wide.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(titleRoom(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

MessageBoxes::Answer QtMessageBoxes::show(QWidget* parent, const Message& message)
{
    QMessageBox box(parent);
    box.setText(message.text);
    box.setWindowTitle(message.title.isEmpty() ? m_applicationTitle : message.title);
    switch (message.style) {
    case MessageStyle::YesNo:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MessageStyle::Stop:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::Plain:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    keepTitleWhole(box);
    const int answer = box.exec();
    if (message.style == MessageStyle::YesNo)
        return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

} // namespace velk
