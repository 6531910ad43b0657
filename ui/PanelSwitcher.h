#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace velk {

// The one routine every menu command runs: hide every panel, place the command's own, show it.
class PanelSwitcher final
{
public:
    struct Placement
    {
        enum class Kind
        {
            Centred,
            At
        } kind;
        int x; // Centred: twips moved left after centring; At: left in twips
        int y; // Centred: twips moved up after centring; At: top in twips
    };

    explicit PanelSwitcher(QWidget* window) : m_window(window) {}

    void add(QWidget* panel, Placement placement);
    void hideAll();
    void place(QWidget* panel);
    void show(QWidget* panel);
    // Places every shown panel again, as the window's size now gives it.
    void placeVisible();
    QList<QWidget*> panels() const;

private:
    struct Entry
    {
        QWidget* panel;
        Placement placement;
    };
    QWidget* m_window;
    QList<Entry> m_entries;
};

} // namespace velk
