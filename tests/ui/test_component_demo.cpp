/*
 * Builds the sample button, card, sidebar and table views of AFUIComponentsDemo as live Qt widgets
 * and checks their texts, geometry and colours against AFUITheme. Parts are found by searching the
 * child tree, so checks that index the result also pin the order of the children. Text colours
 * come from the label palettes, and fills and corner radii from the Layer attached to a widget.
 * The last test joins the four samples in one window, compares single pixels of its image with the
 * theme, then styles a bare button and a bare table.
 */
#include "platform/ui/layer.h"
#include "tests/support/qstring_printer.h"
#include "tests/ui/ui_test_support.h"
#include "ui/AFButton.h"
#include "ui/AFCard.h"
#include "ui/AFSidebar.h"
#include "ui/AFTableView.h"
#include "ui/AFUIComponentsDemo.h"
#include "ui/AFUITheme.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

using platform::ui::Layer;
using uitest::sameColor;

namespace {

// The search is recursive, so a label added at any depth of a sample changes this list and fails
// the tests that compare it as a whole.
QStringList labelTexts(const QWidget *view)
{
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The first label whose whole text matches wins; with no match the result is an invalid QColor.
QColor labelColor(const QWidget *view, const QString &text)
{
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label->palette().color(QPalette::WindowText);
    }
    return {};
}

// The four sample views in one window, as a person would look at them.
std::unique_ptr<QMainWindow> demoWindow()
{
    auto window = std::make_unique<QMainWindow>();
    auto *content = new QWidget;
    auto *columns = new QHBoxLayout(content);
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(24);
    columns->addWidget(AFUIComponentsDemo::createModernSidebarDemo(), 0, Qt::AlignTop);
    // This layout has no parent widget yet, so the views added to it are reparented to content
    // only when addLayout hooks it into columns.
    auto *right = new QVBoxLayout;
    right->setSpacing(24);
    right->addWidget(AFUIComponentsDemo::createModernButtonsDemo(), 0, Qt::AlignLeft);
    right->addWidget(AFUIComponentsDemo::createModernCardsDemo(), 0, Qt::AlignLeft);
    right->addWidget(AFUIComponentsDemo::createModernTableDemo(), 0, Qt::AlignLeft);
    // The stretch takes the spare height, which keeps the three samples packed at the top.
    right->addStretch(1);
    columns->addLayout(right);
    window->setCentralWidget(content);
    // Styling follows setCentralWidget because the last test expects a corner radius of 12 on the
    // central widget.
    AFUIComponentsDemo::applyModernStyleToWindow(window.get());
    // The columns need 20 + 200 + 24 + 500 + 20 = 764 points of width, so 820 leaves the table
    // sample at its full size.
    window->resize(820, 560);
    return window;
}

TEST(ComponentDemo, ButtonsDemoShowsFourMediumButtonsUnderItsHeading)
{
    std::unique_ptr<QWidget> demo(AFUIComponentsDemo::createModernButtonsDemo());
    // Showing the view runs its layout; the heights and x positions read below are not settled
    // before that.
    demo->show();
    EXPECT_EQ(labelTexts(demo.get()), QStringList{QStringLiteral("现代化按钮样式")});
    EXPECT_TRUE(sameColor(labelColor(demo.get(), QStringLiteral("现代化按钮样式")), AFUITheme::textPrimary()));
    const QList<AFButton *> buttons = demo->findChildren<AFButton *>();
    // A fatal assertion, since the loop below indexes four buttons.
    ASSERT_EQ(buttons.size(), 4);
    const struct {
        const char *title;
        qint64 style;
    } expected[] = {{"主要操作", AFButtonStylePrimary}, {"次要操作", AFButtonStyleSecondary},
                    {"成功操作", AFButtonStyleSuccess}, {"危险操作", AFButtonStyleDanger}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->title(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(buttons[i]->buttonStyle(), expected[i].style);
        EXPECT_EQ(buttons[i]->height(), 36);
        EXPECT_TRUE(buttons[i]->iconName().isEmpty());
        if (i > 0) { // one row, 12 points apart
            // right() is x + width - 1, hence the extra 1: a button at x 0 that is 90 wide has
            // right() 89, and the next one starts at 102.
            EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->geometry().right() + 1 + 12);
        }
    }
}

TEST(ComponentDemo, CardsDemoShowsStatisticsAndStorage)
{
    std::unique_ptr<QWidget> demo(AFUIComponentsDemo::createModernCardsDemo());
    demo->show();
    const QList<AFCard *> cards = demo->findChildren<AFCard *>();
    ASSERT_EQ(cards.size(), 2);
    for (AFCard *card : cards) {
        SCOPED_TRACE(card->objectName().toStdString());
        EXPECT_EQ(card->size(), QSize(200, 120));
        EXPECT_TRUE(card->hasElevation());
        EXPECT_EQ(card->borderRadius(), 8);
        // The radius is read from the layer as well, because the card's property can differ from
        // what was applied to the layer.
        EXPECT_EQ(Layer::existing(card)->cornerRadius(), 8);
        // Content starts 16 points inside the card.
        const QLabel *first = card->findChildren<QLabel *>().first();
        // A label's own y is relative to its direct parent, so mapTo converts it to card
        // coordinates through any container in between.
        EXPECT_GE(first->mapTo(card, QPoint(0, 0)).y(), 16);
    }
    // With the first card at x 0 and 200 wide, right() is 199 and the second card belongs at 216.
    EXPECT_EQ(cards[1]->x(), cards[0]->geometry().right() + 1 + 16);
    EXPECT_EQ(labelTexts(cards[0]), (QStringList{"统计卡片", "1,234", "文件总数"}));
    EXPECT_EQ(labelTexts(cards[1]), (QStringList{"存储空间", "70% 已使用"}));
    EXPECT_TRUE(sameColor(labelColor(cards[0], QStringLiteral("1,234")), AFUITheme::primaryColor()));
    EXPECT_TRUE(sameColor(labelColor(cards[0], QStringLiteral("文件总数")), AFUITheme::textSecondary()));
    EXPECT_EQ(cards[0]->findChild<QLabel *>()->font(), AFUITheme::fontForTextStyle(4));

    QWidget *track = cards[1]->findChild<QWidget *>(QStringLiteral("storageProgressTrack"));
    QWidget *fill = cards[1]->findChild<QWidget *>(QStringLiteral("storageProgressFill"));
    // findChild returns null for an unknown object name, so both pointers are checked before use.
    ASSERT_TRUE(track && fill);
    EXPECT_EQ(track->height(), 8);
    EXPECT_EQ(fill->height(), 8);
    // Without a lower bound, a track and fill that were both 0 wide would pass the ratio check
    // below.
    EXPECT_GT(track->width(), 100);
    // The fill matches the 70% in the label, rounded to whole pixels: a track of 168 gives 117.6,
    // so 118.
    EXPECT_EQ(fill->width(), qRound(track->width() * 0.7));
    EXPECT_TRUE(sameColor(Layer::existing(fill)->backgroundColor(), AFUITheme::primaryColor()));
    EXPECT_TRUE(sameColor(Layer::existing(track)->backgroundColor(), AFUITheme::borderLight()));
}

TEST(ComponentDemo, SidebarDemoHasSixItemsWithFilesSelected)
{
    std::unique_ptr<QWidget> demo(AFUIComponentsDemo::createModernSidebarDemo());
    auto *sidebar = qobject_cast<AFSidebar *>(demo.get());
    ASSERT_NE(sidebar, nullptr);
    // This view is never shown, so its fixed size is read from equal minimum and maximum sizes and
    // not from a layout pass.
    EXPECT_EQ(sidebar->minimumSize(), QSize(200, 300));
    EXPECT_EQ(sidebar->maximumSize(), QSize(200, 300));
    QStringList identifiers, titles, icons;
    for (const AFSidebarItemPtr &item : sidebar->items()) {
        identifiers << item->identifier;
        titles << item->title;
        icons << item->iconName;
    }
    EXPECT_EQ(identifiers, (QStringList{"files", "recent", "music", "video", "transfer", "trash"}));
    EXPECT_EQ(titles, (QStringList{"我的文件", "最近使用", "我听", "我看", "传输列表", "回收站"}));
    EXPECT_EQ(icons, (QStringList{"folder", "clock", "music.note", "tv", "arrow.down.circle", "trash"}));
    // Nothing was clicked, so the selection has to come from the demo's own setup.
    ASSERT_NE(sidebar->selectedItem(), nullptr);
    EXPECT_EQ(sidebar->selectedItem()->identifier, QStringLiteral("files"));
    EXPECT_TRUE(sameColor(Layer::existing(sidebar->itemButtons().at(0))->backgroundColor(), AFUITheme::sidebarItemSelected()));
}

TEST(ComponentDemo, TableDemoHasThreeColumnsInAFixedScrollView)
{
    std::unique_ptr<QWidget> demo(AFUIComponentsDemo::createModernTableDemo());
    demo->show();
    EXPECT_EQ(demo->size(), QSize(500, 200));
    auto *table = demo->findChild<AFTableView *>();
    ASSERT_NE(table, nullptr);
    // The columns add up to 200 + 100 + 150 = 450, which fits the 500 wide view without a
    // horizontal scroll bar.
    EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    ASSERT_EQ(table->model()->columnCount(), 3);
    const struct {
        const char *identifier;
        const char *title;
        int width;
    } columns[] = {{"name", "文件名", 200}, {"size", "大小", 100}, {"date", "修改时间", 150}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->model()->headerData(i, Qt::Horizontal).toString(), QString::fromUtf8(columns[i].title));
        // The header carries two values per column: the visible title in the default role and the
        // identifier in Qt::UserRole.
        EXPECT_EQ(table->model()->headerData(i, Qt::Horizontal, Qt::UserRole).toString(), QString::fromUtf8(columns[i].identifier));
        EXPECT_EQ(table->columnWidth(i), columns[i].width);
    }
    EXPECT_EQ(table->gridStyle(), AFTableView::GridStyle::None);
    EXPECT_EQ(table->rowHeight(), 44);
}

TEST(ComponentDemo, ModernStylesForWindowsButtonsAndTables)
{
    std::unique_ptr<QMainWindow> window = demoWindow();
    EXPECT_TRUE(sameColor(window->palette().color(QPalette::Window), AFUITheme::backgroundPrimary()));
    EXPECT_EQ(Layer::existing(window->centralWidget())->cornerRadius(), 12);
    window->show();
    uitest::saveScreenshot(window.get(), QStringLiteral("component_kit_demo"));
    // The window shows the kit's colours: the selected sidebar row and the primary button.
    const QImage image = uitest::snapshot(window.get());
    auto *primary = window->findChildren<AFButton *>().first();
    // Half height keeps the sample point away from the rounded corners, and 4 points in from the
    // left keeps it off the edge.
    const QPoint inPrimary = primary->mapTo(window.get(), QPoint(4, primary->height() / 2));
    EXPECT_TRUE(sameColor(image.pixelColor(inPrimary), AFUITheme::primaryColor(), 6)) << uitest::text(image.pixelColor(inPrimary));
    auto *sidebar = window->findChild<AFSidebar *>();
    platform::ui::Button *files = sidebar->itemButtons().at(0);
    const QPoint inFiles = files->mapTo(window.get(), QPoint(2, files->height() / 2));
    EXPECT_TRUE(sameColor(image.pixelColor(inFiles), AFUITheme::sidebarItemSelected(), 6)) << uitest::text(image.pixelColor(inFiles));

    platform::ui::Button plain;
    plain.setTitle(QStringLiteral("好"));
    AFUIComponentsDemo::applyModernStyleToButton(&plain);
    EXPECT_TRUE(sameColor(Layer::existing(&plain)->backgroundColor(), AFUITheme::primaryColor()));

    // A plain QTableView shows that the helper does not depend on AFTableView.
    QTableView table;
    AFUIComponentsDemo::applyModernStyleToTableView(&table);
    EXPECT_TRUE(sameColor(table.palette().color(QPalette::Base), AFUITheme::backgroundTertiary()));
    // Qt keeps the height of new rows as the default section size of the vertical header.
    EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), 44);
    EXPECT_TRUE(sameColor(Layer::existing(table.horizontalHeader())->backgroundColor(), AFUITheme::tableHeaderColor()));
}

} // namespace
