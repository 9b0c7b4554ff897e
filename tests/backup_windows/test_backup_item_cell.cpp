/*
 * Checks the backup item cell on two levels: the rules that turn an item's status, progress, date
 * and size into something to display, and the widgets of a cell configured with such an item. The
 * tests for status and subtitle compare both against one table of cases, so rule and widget cannot
 * drift apart unnoticed. Widgets are looked up by object name. Selection runs the other way, from
 * a click on the checkbox into the item and on to the cell's delegate.
 */
#include "backup/windows/AFBackupItemCell.h"
#include "backup/windows/AFBackupItemCellRules.h"

#include "platform/test_seams.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "tests/support/screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

class SelectionRecorder : public AFBackupItemCellDelegate {
public:
    // One entry per call, so repeated reports from the same cell stay countable.
    void backupItemCellDidChangeSelection(AFBackupItemCell &cell) override { cells << &cell; }
    QList<AFBackupItemCell *> cells;
};

class BackupItemCellTest : public ::testing::Test {
protected:
    void SetUp() override { platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); }

    template <typename T> static T *part(AFBackupItemCell &cell, const char *name)
    {
        return cell.findChild<T *>(QString::fromLatin1(name));
    }
    static QColor textColor(QLabel *label) { return label->palette().color(QPalette::WindowText); }
};

AFBackupItemPtr itemWith(qint64 type, qint64 status, double progress)
{
    auto item = AFBackupItem::initWithType(type);
    item->setStatus(status);
    item->setProgress(progress);
    return item;
}

} // namespace

TEST_F(BackupItemCellTest, RightHandPartByStatus)
{
    // Status 1 is the only one with a bar and the only one that locks the checkbox. At 0.0 there
    // is no amount to show, so the bar is indeterminate and animated; at 0.4 it is a plain bar.
    // Status 9 matches no other row and must give neither bar nor symbol.
    const struct {
        qint64 status;
        double progress;
        bool bar, indeterminate, animating;
        const char *symbol;
        QColor tint;
        bool checkboxEnabled;
    } cases[] = {
        {0, 0.0, false, false, false, "", QColor(), true},
        {1, 0.0, true, true, true, "", QColor(), false},
        {1, 0.4, true, false, false, "", QColor(), false},
        {2, 1.0, false, false, false, "checkmark.circle.fill", systemGreenColor(), true},
        {3, 0.4, false, false, false, "exclamationmark.triangle.fill", systemRedColor(), true},
        {4, 0.4, false, false, false, "pause.circle.fill", systemYellowColor(), true},
        {9, 0.4, false, false, false, "", QColor(), true},
    };
    QWidget sheet;
    auto *column = new QVBoxLayout(&sheet);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " at " << c.progress);
        const auto display = AFBackupItemCellRules::progressDisplayFor(c.status, c.progress);
        EXPECT_EQ(display.barShown, c.bar);
        EXPECT_EQ(display.indeterminate, c.indeterminate);
        EXPECT_EQ(display.animating, c.animating);
        EXPECT_EQ(display.symbolName, QString::fromLatin1(c.symbol));
        EXPECT_EQ(display.symbolTint, c.tint);

        auto *cell = new AFBackupItemCell;
        cell->setFixedSize(480, 60);
        // The sheet's layout makes the sheet the cell's parent, which deletes it at the end of the
        // test.
        column->addWidget(cell);
        // The type stays 4 throughout, so differences come from status and progress alone.
        cell->configureWithBackupItem(itemWith(4, c.status, c.progress));
        auto *bar = part<QProgressBar>(*cell, "progressIndicator");
        auto *status = part<ImageView>(*cell, "statusImageView");
        // isHidden() and not isVisible(): the sheet is shown only after the loop, and until then
        // isVisible() would be false for its children whatever the cell had set.
        EXPECT_EQ(!bar->isHidden(), c.bar);
        EXPECT_EQ(cell->isProgressAnimating(), c.animating);
        // The ratio makes sense for a determinate bar only; the indeterminate one has maximum 0
        // and would divide by zero.
        if (c.bar && !c.indeterminate) {
            EXPECT_DOUBLE_EQ(double(bar->value()) / bar->maximum(), c.progress);
        }
        if (c.indeterminate) {
            EXPECT_EQ(bar->maximum(), 0);
        }
        // An empty name in the table means no symbol: the view is hidden, its image null and its
        // tint an invalid colour, all together.
        EXPECT_EQ(!status->isHidden(), c.symbol[0] != 0);
        EXPECT_EQ(status->image().isNull(), c.symbol[0] == 0);
        EXPECT_EQ(status->property("tint").value<QColor>(), c.tint);
        EXPECT_EQ(part<QCheckBox>(*cell, "checkboxButton")->isEnabled(), c.checkboxEnabled);
    }
    sheet.show();
    tests::screenshot(&sheet, QStringLiteral("backup_item_cells"));
}

TEST_F(BackupItemCellTest, SubtitleFromDateSizeAndHint)
{
    // The rule is given this fixed time while the cell is given none. The dates lie 1 and 8 days
    // back, one clearly recent and one clearly old, so the moments that pass between the two
    // checks cannot change a result.
    const QDateTime now = QDateTime::currentDateTime();
    // The text joins up to three parts with a bar: the date or the never-backed-up words, the
    // size, and the hint. A size of 0 is left out just like no size; 2048 / 1024 gives 2.0 KB and
    // 1048576 / 1024 / 1024 gives 1.0 MB. A running item loses the hint, and with it the orange.
    const struct {
        const char *name;
        QDateTime last;
        std::optional<qint64> size;
        qint64 status;
        QString expected;
        bool orange;
    } cases[] = {
        {"never backed up", {}, std::nullopt, 0, QStringLiteral("从未备份 | 建议备份"), true},
        {"never backed up, running", {}, std::nullopt, 1, QStringLiteral("从未备份"), false},
        {"recent, size 0", now.addDays(-1), 0, 0, now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm")), false},
        {"recent with a size", now.addDays(-1), 2048, 2,
         now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" | 2.0 KB"), false},
        {"old with a size", now.addDays(-8), 1048576, 0,
         now.addDays(-8).toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" | 1.0 MB | 建议备份"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = itemWith(0, c.status, 0);
        item->setLastBackupDate(c.last);
        item->setTotalSize(c.size);
        const auto subtitle = AFBackupItemCellRules::subtitleFor(*item, now);
        EXPECT_EQ(subtitle.text, c.expected);
        EXPECT_EQ(subtitle.suggestsBackup, c.orange);

        AFBackupItemCell cell;
        cell.configureWithBackupItem(item);
        auto *label = part<QLabel>(cell, "subtitleLabel");
        EXPECT_EQ(label->text(), c.expected);
        EXPECT_EQ(textColor(label), c.orange ? systemOrangeColor() : secondaryLabelColor());
    }
}

TEST_F(BackupItemCellTest, IconByKindAndFallback)
{
    // Types 7 and -3 are both grey but differ in image. In the last row the icon name matches no
    // symbol, so the image falls back while the tint remains that of type 2.
    const struct {
        qint64 type;
        const char *iconName; // empty: the kind's own
        QColor tint;
        const char *image;
    } cases[] = {
        {0, "", systemBlueColor(), "person.2.circle.fill"},
        {5, "", systemPinkColor(), "music.note.list"},
        {6, "", systemRedColor(), "video.circle.fill"},
        {7, "", systemGrayColor(), "folder.circle.fill"},
        {-3, "", systemGrayColor(), "questionmark.circle"},
        {2, "no.such.symbol", systemGreenColor(), "folder_backup"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto item = AFBackupItem::initWithType(c.type);
        if (c.iconName[0])
            item->setIconName(QString::fromLatin1(c.iconName));
        AFBackupItemCell cell;
        cell.configureWithBackupItem(item);
        auto *icon = part<ImageView>(cell, "iconImageView");
        EXPECT_EQ(icon->property("imageName").toString(), QString::fromLatin1(c.image));
        EXPECT_EQ(icon->property("tint").value<QColor>(), c.tint);
        // The property above gives only the name of the choice; this shows that a picture was
        // really found for it.
        EXPECT_FALSE(icon->image().isNull());
        EXPECT_EQ(part<QLabel>(cell, "titleLabel")->text(), item->title());
    }
    EXPECT_EQ(AFBackupItem::titleForType(-3), QStringLiteral("未知"));
}

TEST_F(BackupItemCellTest, CheckboxBindsSelectedAndTellsTheDelegate)
{
    auto recorder = std::make_shared<SelectionRecorder>();
    AFBackupItemCell cell;
    cell.setDelegate(recorder);
    auto *box = part<QCheckBox>(cell, "checkboxButton");
    box->click();
    EXPECT_TRUE(recorder->cells.isEmpty()) << "no item: nothing happens";

    auto item = AFBackupItem::initWithType(3);
    cell.configureWithBackupItem(item);
    // The click made before there was an item may have changed the box, so configuring has to set
    // it back to the item's own state.
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(item->selected());
    box->click();
    EXPECT_FALSE(item->selected());
    // Ticking and unticking report once each. A report caused by configuring the cell would make a
    // third entry.
    EXPECT_EQ(recorder->cells, (QList<AFBackupItemCell *>{&cell, &cell}));
}

TEST_F(BackupItemCellTest, HighlightColours)
{
    const struct {
        AFBackupItemCell::BackgroundStyle style;
        bool due;
        QColor title, subtitle, background;
    } cases[] = {
        {AFBackupItemCell::BackgroundStyle::Emphasized, true, alternateSelectedControlTextColor(),
         alternateSelectedControlTextColor(), selectedContentBackgroundColor()},
        {AFBackupItemCell::BackgroundStyle::Normal, true, labelColor(), systemOrangeColor(), controlBackgroundColor()},
        {AFBackupItemCell::BackgroundStyle::Normal, false, labelColor(), secondaryLabelColor(), controlBackgroundColor()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " due " << c.due);
        auto item = AFBackupItem::initWithType(1);
        // Being backed up: the subtitle built without the hint; the highlight follows `needsBackup`.
        item->setStatus(AFBackupItemStatusBackingUp);
        // With no backup date the item is due; a date of now makes it not due.
        if (!c.due)
            item->setLastBackupDate(QDateTime::currentDateTime());
        AFBackupItemCell cell;
        cell.configureWithBackupItem(item);
        // Grey in every case at this point, so an orange subtitle further down can only come from
        // setting the background style.
        EXPECT_EQ(textColor(part<QLabel>(cell, "subtitleLabel")), secondaryLabelColor());
        cell.setBackgroundStyle(c.style);
        EXPECT_EQ(textColor(part<QLabel>(cell, "titleLabel")), c.title);
        EXPECT_EQ(textColor(part<QLabel>(cell, "subtitleLabel")), c.subtitle);
        EXPECT_EQ(Layer::of(part<QWidget>(cell, "containerView"))->backgroundColor(), c.background);
    }
}
