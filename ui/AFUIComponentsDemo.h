#pragma once

class QTableView;
class QWidget;
namespace platform::ui {
class Button;
}

// Sample views assembled from the themed kit, and the kit's look applied to plain windows,
// buttons and tables. Every method returns or changes a view the caller owns.
class AFUIComponentsDemo {
public:
    // The heading "现代化按钮样式" over a row of four medium buttons.
    static QWidget *createModernButtonsDemo();
    // Two 200 × 120 cards: a statistic and a storage bar at 70 %.
    static QWidget *createModernCardsDemo();
    // A 200 × 300 sidebar of six items, "files" selected.
    static QWidget *createModernSidebarDemo();
    // A 500 × 200 scroll view holding a modern table with name, size and date columns.
    static QWidget *createModernTableDemo();

    static void applyModernStyleToWindow(QWidget *window);
    static void applyModernStyleToButton(platform::ui::Button *button);
    static void applyModernStyleToTableView(QTableView *table);
};
