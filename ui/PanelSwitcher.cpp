/*
 * Keeps a list of panels with their placements and shows one at a time in the same window. show()
 * hides the listed panels, places the wanted one and raises it; placeVisible() repeats only the
 * placing, for a window whose size has changed.
 */
#include "ui/PanelSwitcher.h"

#include "ui/WindowLook.h"

#include <QWidget>

namespace velk {

void PanelSwitcher::add(QWidget* panel, Placement placement)
{
    m_entries.append({panel, placement});
}

void PanelSwitcher::hideAll()
{
    for (const Entry& e : m_entries)
        e.panel->hide();
}

void PanelSwitcher::place(QWidget* panel)
{
    // A panel that was never added keeps its position.
    for (const Entry& e : m_entries) {
        if (e.panel != panel)
            continue;
        int left = e.placement.x;
        int top = e.placement.y;
        if (e.placement.kind == Placement::Kind::Centred) {
            // Centred on the window's outer size, in twips, then moved by the fixed offset.
            const QSize outer = m_window->frameGeometry().size();
            // With a window 9000 twips wide, a panel of 6000 and an x of 300, left is 3000 / 2 -
            // 300 = 1200.
            left = (WindowLook::twips(outer.width()) - WindowLook::twips(panel->width())) / 2 - e.placement.x;
            top =
                (WindowLook::twips(outer.height()) - WindowLook::twips(panel->height())) / 2 - e.placement.y;
        }
        panel->move(WindowLook::px(left), WindowLook::px(top));
        return;
    }
}

void PanelSwitcher::show(QWidget* panel)
{
    hideAll();
    place(panel);
    panel->show();
    panel->raise();
}

void PanelSwitcher::placeVisible()
{
    for (const Entry& e : m_entries)
        if (e.panel->isVisible())
            place(e.panel);
}

QList<QWidget*> PanelSwitcher::panels() const
{
    QList<QWidget*> all;
    for (const Entry& e : m_entries)
        all << e.panel;
    return all;
}

} // namespace velk
