#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;
namespace platform::ui {
class Button;
}

// One entry of an AFSidebar. Items are compared by identity.
class AFSidebarItem {
public:
    static std::shared_ptr<AFSidebarItem> itemWithTitle(const QString &title, const QString &iconName, const QString &identifier);

    QString title;
    QString iconName;   // kept, not shown
    QString identifier;
    bool isSelected = false;
    qint64 badgeCount = 0; // kept, not shown
};
using AFSidebarItemPtr = std::shared_ptr<AFSidebarItem>;

// A column of selectable items, one 40-point button per item showing its title, the selected one
// on the theme's selection colour. A click selects the item and then calls onItemSelected; a
// selection made in code never calls it.
class AFSidebar : public QWidget {
    Q_OBJECT
public:
    explicit AFSidebar(QWidget *parent = nullptr);
    static AFSidebar *sidebarWithItems(const QList<AFSidebarItemPtr> &items, QWidget *parent = nullptr);

    void setupSidebar();
    void selectItem(const AFSidebarItemPtr &item);
    void selectItemWithIdentifier(const QString &identifier);
    void sidebarItemClicked(platform::ui::Button *sender);
    platform::ui::Button *createButtonForItem(const AFSidebarItemPtr &item);
    static void applySidebarItemStyle(platform::ui::Button *button, bool selected);

    QList<AFSidebarItemPtr> items() const { return m_items; }
    void setItems(const QList<AFSidebarItemPtr> &items) { m_items = items; }
    AFSidebarItemPtr selectedItem() const { return m_selectedItem; }
    std::function<void(const AFSidebarItemPtr &)> onItemSelected() const { return m_onItemSelected; }
    void setOnItemSelected(std::function<void(const AFSidebarItemPtr &)> callback) { m_onItemSelected = std::move(callback); }
    QWidget *stackView() const { return m_stackView; }
    QList<platform::ui::Button *> itemButtons() const { return m_itemButtons; }

private:
    QList<AFSidebarItemPtr> m_items;
    AFSidebarItemPtr m_selectedItem;
    std::function<void(const AFSidebarItemPtr &)> m_onItemSelected;
    QWidget *m_stackView = nullptr;
    QVBoxLayout *m_stackLayout = nullptr;
    QList<platform::ui::Button *> m_itemButtons;
};
