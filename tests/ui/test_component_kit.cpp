/*
 * Checks the widget kit group by group: buttons, cards and separators, the sidebar, the table view
 * and the helpers that style plain widgets. Most checks read the Layer attached to a widget, where
 * styling leaves its background, border, corner radius and shadow, so they need no drawing; the
 * grid lines are judged from rendered pixels. The sidebar tests share a fixture that shows three
 * items and records what the selection callback delivers, which lets them tell a click from a
 * selection made in code. Where a test reads laid-out positions or sizes, it shows the widget
 * first.
 */
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "tests/support/qstring_printer.h"
#include "tests/ui/ui_test_support.h"
#include "ui/AFButton.h"
#include "ui/AFCard.h"
#include "ui/AFSidebar.h"
#include "ui/AFTableView.h"
#include "ui/AFUIComponents.h"
#include "ui/AFUIComponentsDemo.h"
#include "ui/AFUITheme.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>

using platform::ui::Layer;
using uitest::sameColor;
using uitest::text;

namespace {

// The pixel colour in the middle of a band of the widget's own drawing.
QColor pixelAt(QWidget *widget, QPoint point) { return uitest::render(widget).pixelColor(point); }

TEST(ComponentKit, ButtonStylesGiveTheirLooks)
{
    // A valid colour with alpha 0, which is not the same as an invalid QColor: the secondary and
    // text styles must set a transparent background, not leave it unset.
    const QColor clear = platform::ui::colorWithAlpha(Qt::black, 0);
    // One row per style. Invalid colours in a row mean that nothing may be set, as for style
    // number 7, which still gets a layer but neither a background nor a title colour.
    const struct {
        qint64 style;
        QColor background;
        QColor title;
        bool border;
        bool shadow;
    } rows[] = {
        {AFButtonStylePrimary, AFUITheme::primaryColor(), Qt::white, false, true},
        {AFButtonStyleSecondary, clear, AFUITheme::primaryColor(), true, false},
        {AFButtonStyleText, clear, AFUITheme::textPrimary(), false, false},
        {AFButtonStyleDanger, AFUITheme::dangerColor(), Qt::white, false, false},
        {AFButtonStyleSuccess, AFUITheme::successColor(), Qt::white, false, false},
        {AFButtonStyleWarning, AFUITheme::warningColor(), Qt::white, false, false},
        {AFButtonStyleTinted, platform::ui::colorWithAlpha(AFUITheme::primaryColor(), 0.1), AFUITheme::primaryColor(), false, false},
        {7, QColor(), QColor(), false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.style);
        std::unique_ptr<AFButton> button(AFButton::buttonWithStyle(row.style, AFButtonSizeMedium));
        button->setTitle(QStringLiteral("确定"));
        Layer *layer = Layer::existing(button.get());
        ASSERT_NE(layer, nullptr);
        // Validity is compared first, so a background that is missing, or set where none belongs,
        // fails before any colour is compared.
        EXPECT_EQ(layer->backgroundColor().isValid(), row.background.isValid()) << text(layer->backgroundColor());
        if (row.background.isValid()) {
            EXPECT_TRUE(sameColor(layer->backgroundColor(), row.background)) << text(layer->backgroundColor());
        }
        EXPECT_EQ(layer->borderWidth(), row.border ? 1.0 : 0.0);
        if (row.border) {
            EXPECT_TRUE(sameColor(layer->borderColor(), AFUITheme::primaryColor()));
        }
        // The loop only asks whether there is a shadow; its exact values are checked once, after
        // the loop.
        EXPECT_EQ(layer->shadowOpacity() > 0, row.shadow);
        // A layer that clipped to its bounds would cut off a shadow, which lies outside them.
        EXPECT_FALSE(layer->masksToBounds());
        // The title was set after the style, so a colour here shows that AFButton styles a new
        // title too. A plain platform::ui::Button loses its colour in the same situation, as
        // HelpersStyleAndBuild checks.
        const auto titleColor = button->attributedTitle().attributesAt(0).foregroundColor;
        EXPECT_EQ(titleColor.has_value(), row.title.isValid());
        if (titleColor && row.title.isValid()) {
            EXPECT_TRUE(sameColor(*titleColor, row.title)) << text(*titleColor);
        }
        EXPECT_EQ(button->title(), QStringLiteral("确定"));
    }
    // The primary shadow is the theme's level 2, fully opaque on the layer.
    std::unique_ptr<AFButton> primary(AFButton::buttonWithStyle(AFButtonStylePrimary, AFButtonSizeSmall));
    const auto level2 = AFUITheme::shadowForLevel(2);
    // A level may have no shadow, so the result is tested before it is dereferenced.
    ASSERT_TRUE(level2);
    Layer *layer = Layer::existing(primary.get());
    EXPECT_EQ(layer->shadowOpacity(), 1.0);
    EXPECT_EQ(layer->shadowRadius(), level2->blurRadius);
    EXPECT_EQ(layer->shadowOffset(), level2->offset);
    EXPECT_TRUE(sameColor(layer->shadowColor(), level2->color));
}

TEST(ComponentKit, ButtonSizesFixHeightAndRadius)
{
    const struct {
        qint64 size;
        int height;
        qreal radius;
    } rows[] = {{AFButtonSizeSmall, 28, 4}, {AFButtonSizeMedium, 36, 8}, {AFButtonSizeLarge, 44, 12}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        // The window lives for one round and deletes its button, which addWidget has made its
        // child.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        AFButton *button = AFButton::buttonWithStyle(AFButtonStyleSecondary, row.size);
        // The second argument is kept as the icon name; even with one set, the button offers no
        // separate image view or title label, as checked below.
        button->setTitle(QStringLiteral("上传"), QStringLiteral("upload"));
        layout->addWidget(button);
        window.resize(300, 200);
        window.show();
        // Runs the layout now, so the sizes do not depend on events that are still pending.
        layout->activate();
        EXPECT_EQ(button->height(), row.height);
        // Equal minimum and maximum heights keep the layout from stretching the button, although
        // the window is 200 high.
        EXPECT_EQ(button->minimumHeight(), row.height);
        EXPECT_EQ(button->maximumHeight(), row.height);
        EXPECT_EQ(Layer::existing(button)->cornerRadius(), row.radius);
        EXPECT_EQ(button->iconName(), QStringLiteral("upload"));
        EXPECT_EQ(button->iconImageView(), nullptr);
        EXPECT_EQ(button->titleLabel(), nullptr);
        // The button asks for room on both sides of its title.
        EXPECT_GE(button->sizeHint().width(), QFontMetrics(button->font()).horizontalAdvance(button->title()) + 24);
    }
}

TEST(ComponentKit, LoadingStateDisablesAndSpinsOneIndicator)
{
    std::unique_ptr<AFButton> button(AFButton::buttonWithStyle(AFButtonStylePrimary, AFButtonSizeLarge));
    button->setTitle(QStringLiteral("保存"));
    // isVisible() on a child is true only while its parents are shown, so the button must be
    // visible before the indicator is checked.
    button->show();
    // The indicator is created on demand, so a button that never loaded has none.
    EXPECT_EQ(button->loadingIndicator(), nullptr);
    EXPECT_TRUE(button->isEnabled());
    // The second round catches an indicator that is created anew, or not restarted, when loading
    // begins again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        button->setLoadingState(true);
        EXPECT_TRUE(button->isLoading());
        EXPECT_FALSE(button->isEnabled());
        ASSERT_NE(button->loadingIndicator(), nullptr);
        EXPECT_TRUE(button->loadingIndicator()->isVisible());
        EXPECT_TRUE(button->loadingIndicator()->isAnimating());
        EXPECT_EQ(button->loadingIndicator()->controlSize(), platform::ui::ProgressIndicator::ControlSize::Small);
        EXPECT_EQ(button->findChildren<platform::ui::ProgressIndicator *>().size(), 1);
        button->setLoadingState(false);
        EXPECT_FALSE(button->isLoading());
        EXPECT_TRUE(button->isEnabled());
        // Ending the loading state hides and stops the indicator but keeps the object, so the
        // pointer stays usable for the next round.
        EXPECT_FALSE(button->loadingIndicator()->isVisible());
        EXPECT_FALSE(button->loadingIndicator()->isAnimating());
    }
    EXPECT_EQ(button->findChildren<platform::ui::ProgressIndicator *>().size(), 1);
}

TEST(ComponentKit, CardsAndSeparators)
{
    // Raised cards use shadow level 3, while AFUIComponents::applyCardStyle gives a plain widget
    // the blur radius of level 2.
    const auto level3 = AFUITheme::shadowForLevel(3);
    ASSERT_TRUE(level3);
    for (bool elevation : {false, true}) {
        SCOPED_TRACE(elevation);
        std::unique_ptr<AFCard> card(AFCard::cardWithPadding(16, elevation));
        Layer *layer = Layer::existing(card.get());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(card->padding(), 16);
        EXPECT_EQ(layer->cornerRadius(), 8);
        EXPECT_EQ(layer->borderWidth(), 1);
        EXPECT_TRUE(sameColor(layer->borderColor(), AFUITheme::borderLight()));
        EXPECT_TRUE(sameColor(layer->backgroundColor(), AFUITheme::backgroundCard()));
        EXPECT_EQ(layer->shadowOpacity() > 0, elevation);
        if (elevation) {
            EXPECT_EQ(layer->shadowRadius(), level3->blurRadius);
        }
        // A later radius is kept but does not restyle.
        card->setBorderRadius(20);
        EXPECT_EQ(layer->cornerRadius(), 8);
    }
    std::unique_ptr<AFCard> rounded(new AFCard);
    // The order matters: setupCard applies the radius stored at that moment, so setting it first
    // gives 12, while the cards above, changed after their setup, stay at 8.
    rounded->setBorderRadius(12);
    rounded->setupCard();
    EXPECT_EQ(Layer::existing(rounded.get())->cornerRadius(), 12);

    QWidget box;
    // One row holds both separators, so each must fix its thin side at 1 and let the layout
    // stretch the other: the vertical one in height, the horizontal one in width.
    auto *layout = new QHBoxLayout(&box);
    AFSeparator *vertical = AFSeparator::verticalSeparator();
    AFSeparator *horizontal = AFSeparator::horizontalSeparator();
    layout->addWidget(vertical);
    layout->addWidget(horizontal);
    box.resize(200, 100);
    box.show();
    layout->activate();
    EXPECT_TRUE(vertical->isVertical());
    EXPECT_EQ(vertical->width(), 1);
    EXPECT_GT(vertical->height(), 1);
    EXPECT_FALSE(horizontal->isVertical());
    EXPECT_EQ(horizontal->height(), 1);
    EXPECT_GT(horizontal->width(), 1);
    EXPECT_TRUE(sameColor(Layer::existing(vertical)->backgroundColor(), AFUITheme::separatorColor()));
}

// Shows a sidebar with three items and logs its callbacks. The test and the sidebar work on the
// same item objects, so a change of selection can be read straight from items.
class SidebarTest : public testing::Test {
protected:
    void SetUp() override
    {
        items = {AFSidebarItem::itemWithTitle(QStringLiteral("我的文件"), QStringLiteral("folder"), QStringLiteral("files")),
                 AFSidebarItem::itemWithTitle(QStringLiteral("我听"), QStringLiteral("music.note"), QStringLiteral("music")),
                 AFSidebarItem::itemWithTitle(QStringLiteral("回收站"), QStringLiteral("trash"), QStringLiteral("trash"))};
        sidebar.reset(AFSidebar::sidebarWithItems(items));
        sidebar->setFixedSize(200, 300);
        // Set before any selection is made, so a callback fired by mistake from code would be
        // logged as well.
        sidebar->setOnItemSelected([this](const AFSidebarItemPtr &item) { selected << item; });
        uitest::showActive(sidebar.get());
    }
    // Returns the identifiers of the selected items and cross-checks each item's flag against its
    // button's background. A disagreement adds an extra entry, so the comparison with the expected
    // list fails: if item 1 is flagged but its button is clear, the result is "mismatch 1",
    // "music".
    QStringList selectedRows() const
    {
        QStringList rows;
        for (int i = 0; i < items.size(); ++i) {
            const QColor background = Layer::existing(sidebar->itemButtons().at(i))->backgroundColor();
            // An invalid QColor reports alpha 255, so an unselected button must hold a transparent
            // colour; having no colour at all counts as a mismatch.
            if (items[i]->isSelected != (background.alpha() > 0))
                rows << QStringLiteral("mismatch %1").arg(i);
            if (items[i]->isSelected)
                rows << items[i]->identifier;
        }
        return rows;
    }

    // Item i belongs to itemButtons().at(i), and the tests rely on that shared order.
    QList<AFSidebarItemPtr> items;
    std::unique_ptr<AFSidebar> sidebar;
    // Every callback in order of arrival, repeats included, so its size is the number of calls.
    QList<AFSidebarItemPtr> selected;
};

TEST_F(SidebarTest, ShowsOneFortyPointButtonPerItem)
{
    ASSERT_EQ(sidebar->itemButtons().size(), 3);
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        platform::ui::Button *button = sidebar->itemButtons().at(i);
        EXPECT_EQ(button->title(), items[i]->title);
        EXPECT_EQ(button->height(), 40);
        EXPECT_EQ(Layer::existing(button)->cornerRadius(), 4);
        // A new item has no badge and is not selected, so the sidebar starts without a selected
        // row.
        EXPECT_EQ(items[i]->badgeCount, 0);
        EXPECT_FALSE(items[i]->isSelected);
    }
    // Stacked from 16 points below the top, 4 points apart.
    EXPECT_EQ(sidebar->itemButtons().at(0)->mapTo(sidebar.get(), QPoint(0, 0)).y(), 16);
    // The second button starts at 16 + 40 + 4 = 60, measured in sidebar coordinates.
    EXPECT_EQ(sidebar->itemButtons().at(1)->mapTo(sidebar.get(), QPoint(0, 0)).y(), 16 + 40 + 4);
    EXPECT_TRUE(sameColor(Layer::existing(sidebar.get())->backgroundColor(), AFUITheme::sidebarBackground()));
}

TEST_F(SidebarTest, AClickSelectsRestylesAndCallsBackOnce)
{
    uitest::Pointer pointer{sidebar.get()};
    pointer.click(sidebar->itemButtons().at(1));
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(selected.size(), 1);
    // Compares the pointers, so the callback must deliver the very item the sidebar was built
    // with.
    EXPECT_EQ(selected[0], items[1]);
    EXPECT_EQ(sidebar->selectedItem(), items[1]);
    EXPECT_EQ(selectedRows(), QStringList{QStringLiteral("music")});
    EXPECT_TRUE(sameColor(Layer::existing(sidebar->itemButtons().at(1))->backgroundColor(), AFUITheme::sidebarItemSelected()));

    pointer.click(sidebar->itemButtons().at(2));
    EXPECT_EQ(selected.size(), 2);
    // The list holds one entry, so the second click must also have cleared the row picked by the
    // first.
    EXPECT_EQ(selectedRows(), QStringList{QStringLiteral("trash")});
}

TEST_F(SidebarTest, SelectionInCodeNeverCallsBack)
{
    sidebar->selectItem(items[2]);
    EXPECT_EQ(selectedRows(), QStringList{QStringLiteral("trash")});
    sidebar->selectItemWithIdentifier(QStringLiteral("files"));
    EXPECT_EQ(selectedRows(), QStringList{QStringLiteral("files")});
    EXPECT_EQ(sidebar->selectedItem(), items[0]);
    // An unknown identifier is ignored and the earlier selection stays.
    sidebar->selectItemWithIdentifier(QStringLiteral("nowhere"));
    EXPECT_EQ(selectedRows(), QStringList{QStringLiteral("files")});
    EXPECT_EQ(sidebar->selectedItem(), items[0]);
    // A button that is not one of the sidebar's.
    platform::ui::Button stranger;
    // Calls the click handler directly with a button that belongs to no item; it must neither fail
    // nor report a selection.
    sidebar->sidebarItemClicked(&stranger);
    EXPECT_TRUE(selected.isEmpty());
    // An item with the same texts is another item.
    sidebar->selectItem(AFSidebarItem::itemWithTitle(QStringLiteral("我的文件"), QStringLiteral("folder"), QStringLiteral("files")));
    // Items are matched by identity and not by identifier. Selecting a foreign item therefore
    // highlights no row and still drops the previous one, unlike an unknown identifier, which
    // changes nothing.
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_TRUE(selected.isEmpty());
}

TEST(ComponentKit, ModernTableStartsPlainUntilTheSettersTurnThingsOn)
{
    std::unique_ptr<AFTableView> table(AFTableView::modernTableView());
    EXPECT_EQ(table->gridStyle(), AFTableView::GridStyle::None);
    // The qualified call reads Qt's own flag, whatever AFTableView may declare under the same
    // name.
    EXPECT_FALSE(table->QTableView::alternatingRowColors());
    // Qt's built-in grid is off; the lines of the kit are governed by gridStyle.
    EXPECT_FALSE(table->showGrid());
    EXPECT_EQ(table->rowHeight(), 44);
    EXPECT_EQ(table->intercellSpacing(), QSizeF(0, 1));
    EXPECT_TRUE(sameColor(table->backgroundColor(), AFUITheme::backgroundTertiary()));
    EXPECT_TRUE(sameColor(table->gridColor(), AFUITheme::borderLight()));
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    Layer *layer = Layer::existing(table.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->borderWidth(), 1);
    EXPECT_TRUE(sameColor(layer->borderColor(), AFUITheme::borderPrimary()));
    EXPECT_EQ(layer->cornerRadius(), 0);
    EXPECT_TRUE(sameColor(Layer::existing(table->horizontalHeader())->backgroundColor(), AFUITheme::tableHeaderColor()));

    table->setAlternatingRowColors(true);
    EXPECT_TRUE(table->QTableView::alternatingRowColors());
    table->setShowsGridLines(true);
    EXPECT_EQ(table->gridStyle(), AFTableView::GridStyle::SolidHorizontal);
    // Unlike AFCard::setBorderRadius, this setter changes the layer at once.
    table->setBorderRadius(6);
    EXPECT_EQ(layer->cornerRadius(), 6);
    // Styling again never turns the alternating rows off.
    table->applyModernStyling();
    EXPECT_TRUE(table->QTableView::alternatingRowColors());
    EXPECT_EQ(table->gridStyle(), AFTableView::GridStyle::SolidHorizontal);
    // Both setters must also work in the other direction, back to the plain look.
    table->setAlternatingRowColors(false);
    table->setShowsGridLines(false);
    EXPECT_FALSE(table->QTableView::alternatingRowColors());
    EXPECT_EQ(table->gridStyle(), AFTableView::GridStyle::None);
}

TEST(ComponentKit, GridLinesAreDrawnBetweenRowsOnlyWhenAsked)
{
    AFTableView *table = AFTableView::modernTableView();
    // The holder owns the table, and the model is a child of the table, so all of them go when the
    // test ends.
    std::unique_ptr<QWidget> holder(table);
    auto *model = new QStandardItemModel(3, 2, table);
    table->setModel(model);
    table->resize(300, 200);
    table->show();
    // Rows are 44 high and the viewport starts below the header, so the first row covers y 0 to
    // 43.
    const QPoint inside(150, 43); // the last pixel row of the first row
    QWidget *rows = table->viewport();
    // The same pixel is read before and after the switch, so a difference can only come from the
    // grid line.
    EXPECT_FALSE(sameColor(pixelAt(rows, inside), AFUITheme::borderLight(), 1)) << text(pixelAt(rows, inside));
    table->setShowsGridLines(true);
    EXPECT_TRUE(sameColor(pixelAt(rows, inside), AFUITheme::borderLight(), 4)) << text(pixelAt(rows, inside));
    // A pixel in the middle of the row keeps its colour, which rules out a row filled entirely
    // with the line colour.
    EXPECT_FALSE(sameColor(pixelAt(rows, QPoint(150, 20)), AFUITheme::borderLight(), 1));
}

TEST(ComponentKit, HelpersStyleAndBuild)
{
    platform::ui::Button button;
    button.setTitle(QStringLiteral("开始"));
    AFUIComponents::applyPrimaryButtonStyle(&button);
    Layer *layer = Layer::existing(&button);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(sameColor(layer->backgroundColor(), AFUITheme::primaryColor()));
    EXPECT_EQ(layer->cornerRadius(), 8);
    const platform::ui::TextAttributes attributes = button.attributedTitle().attributesAt(0);
    // Both attributes are optional and are dereferenced below, so a missing one has to stop the
    // test here.
    ASSERT_TRUE(attributes.foregroundColor && attributes.font);
    EXPECT_TRUE(sameColor(*attributes.foregroundColor, Qt::white));
    EXPECT_EQ(*attributes.font, AFUITheme::fontForTextStyle(6));
    EXPECT_EQ(button.title(), QStringLiteral("开始"));
    // A later plain title replaces the styled one.
    button.setTitle(QStringLiteral("停止"));
    // The colour lived in the attributed title only, so the style helper has to be applied again
    // after setTitle on a plain button.
    EXPECT_FALSE(button.attributedTitle().attributesAt(0).foregroundColor.has_value());

    platform::ui::Button secondary;
    secondary.setTitle(QStringLiteral("取消"));
    AFUIComponents::applySecondaryButtonStyle(&secondary);
    EXPECT_EQ(Layer::existing(&secondary)->backgroundColor().alpha(), 0);
    EXPECT_EQ(Layer::existing(&secondary)->borderWidth(), 1);
    EXPECT_TRUE(sameColor(*secondary.attributedTitle().attributesAt(0).foregroundColor, AFUITheme::primaryColor()));

    QWidget card;
    AFUIComponents::applyCardStyle(&card);
    EXPECT_EQ(Layer::existing(&card)->shadowRadius(), AFUITheme::shadowForLevel(2)->blurRadius);
    QWidget plain;
    AFUIComponents::applyShadowToView(&plain, 0);
    // Level 0 means no shadow, yet the view still gets a layer, which can be read here.
    EXPECT_EQ(Layer::existing(&plain)->shadowOpacity(), 0);
    AFUIComponents::applyRoundedCornersToView(&plain, 10);
    EXPECT_EQ(Layer::existing(&plain)->cornerRadius(), 10);

    std::unique_ptr<QWidget> zero(AFUIComponents::createSpacerWithHeight(0));
    // Zero is a real height and must not be taken for "no limit".
    EXPECT_EQ(zero->maximumHeight(), 0);
    std::unique_ptr<QWidget> wide(AFUIComponents::createSpacerWithWidth(24));
    // Equal minimum and maximum widths stop a layout from stretching or squeezing the spacer.
    EXPECT_EQ(wide->minimumWidth(), 24);
    EXPECT_EQ(wide->maximumWidth(), 24);

    std::unique_ptr<QWidget> row(AFUIComponents::createHorizontalStackWithSpacing(12));
    auto *rowLayout = qobject_cast<QBoxLayout *>(row->layout());
    ASSERT_NE(rowLayout, nullptr);
    EXPECT_EQ(rowLayout->direction(), QBoxLayout::LeftToRight);
    EXPECT_EQ(rowLayout->spacing(), 12);
    AFUIComponents::addArrangedSubview(row.get(), new QLabel(QStringLiteral("x")));
    // addArrangedSubview picks the alignment across the direction of the stack: centred vertically
    // in a row, centred horizontally in a column.
    EXPECT_EQ(rowLayout->itemAt(0)->alignment(), Qt::AlignVCenter);
    std::unique_ptr<QWidget> column(AFUIComponents::createVerticalStackWithSpacing(8));
    auto *columnLayout = qobject_cast<QBoxLayout *>(column->layout());
    EXPECT_EQ(columnLayout->direction(), QBoxLayout::TopToBottom);
    AFUIComponents::addArrangedSubview(column.get(), new QLabel(QStringLiteral("y")));
    EXPECT_EQ(columnLayout->itemAt(0)->alignment(), Qt::AlignHCenter);

    // The animation group runs the changes and then the completion; either may be missing.
    bool changed = false, completed = false;
    // The lambdas capture local variables by reference, so the test has to see the completion
    // before it leaves this scope.
    AFUIComponents::animateView(&plain, 0, [&](platform::ui::AnimationContext &) { changed = true; }, [&] { completed = true; });
    EXPECT_TRUE(changed);
    // The changes must have run when animateView returns, but the completion may come later
    // through the event loop, so the test waits for it.
    EXPECT_TRUE(tests::spinUntil([&] { return completed; }));
    // Empty functions must be accepted. Nothing waits for this animation, so plain may be
    // destroyed before it has run its course.
    AFUIComponents::animateView(&plain, 200, {}, {});
}

} // namespace
