/*
 * Checks the backup window's decisions as plain functions, with no window open: the select-all
 * state, the status texts, the colours, the placement beside a rectangle and the texts of contact
 * rows. Most tests walk a table of inputs and expected results and name the running case in the
 * trace. The sample rows are checked for their counts and for the shape of their values, since the
 * window shows them as its content.
 */
#include "backup/windows/AFBackupSampleContent.h"
#include "backup/windows/AFBackupWindowRules.h"

#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace AFBackupWindowRules;
using platform::ui::Rect;

TEST(BackupWindowRules, SelectAllFollowsTheTickedRows)
{
    // Some but not all rows ticked is mixed, so both 1 and 7 of 8 count. An empty table is off,
    // although 0 ticked of 0 rows would also satisfy a plain equality test for on.
    const struct {
        qint64 rows, ticked;
        SelectAllState expected;
    } cases[] = {
        {8, 0, SelectAllState::Off}, {8, 1, SelectAllState::Mixed}, {8, 7, SelectAllState::Mixed},
        {8, 8, SelectAllState::On},  {1, 1, SelectAllState::On},    {0, 0, SelectAllState::Off},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticked << " of " << c.rows);
        EXPECT_EQ(selectAllState(c.rows, c.ticked), c.expected);
    }
}

TEST(BackupWindowRules, AClickTurnsOffAndMixedOnAndOnOff)
{
    EXPECT_EQ(stateAfterClick(SelectAllState::Off), SelectAllState::On);
    EXPECT_EQ(stateAfterClick(SelectAllState::Mixed), SelectAllState::On);
    EXPECT_EQ(stateAfterClick(SelectAllState::On), SelectAllState::Off);

    // Rows count from zero, so 20 rows give the indexes 0 to 19 and 20 itself must be absent.
    const QSet<qint64> all = rowsTickedBySelectAll(SelectAllState::On, 20);
    EXPECT_EQ(all.size(), 20);
    EXPECT_TRUE(all.contains(0));
    EXPECT_TRUE(all.contains(19));
    EXPECT_FALSE(all.contains(20));
    EXPECT_TRUE(rowsTickedBySelectAll(SelectAllState::Off, 20).isEmpty());
    EXPECT_TRUE(rowsTickedBySelectAll(SelectAllState::On, 0).isEmpty());
}

TEST(BackupWindowRules, StatusTexts)
{
    EXPECT_EQ(startingStatusText(3, QStringLiteral("文档")), QStringLiteral("正在备份 3 个文档..."));
    // The percentage is rounded, not cut off: 0.126 is 12.6 percent and reads 13.
    const struct {
        double progress;
        const char *expected;
    } cases[] = {{0.4, "正在备份: 文档 (40%)"}, {0.0, "正在备份: 文档 (0%)"}, {1.0, "正在备份: 文档 (100%)"}, {0.126, "正在备份: 文档 (13%)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(progressStatusText(QStringLiteral("文档"), c.progress), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(completedStatusText(QStringLiteral("通讯录")), QStringLiteral("通讯录 备份完成"));
    EXPECT_EQ(failureMessageText(QStringLiteral("相册")), QStringLiteral("相册 备份失败"));
    EXPECT_EQ(noSelectionInformativeText(QStringLiteral("微信")), QStringLiteral("请至少选择一个微信进行备份"));
}

TEST(BackupWindowRules, KindColours)
{
    using namespace platform::ui;
    // The kinds 0 to 4 have a colour of their own. Numbers outside that range, on either side,
    // fall back to grey.
    const struct {
        qint64 type;
        QColor expected;
    } cases[] = {{0, systemBlueColor()},   {1, systemOrangeColor()}, {2, systemGreenColor()},
                 {3, systemCyanColor()},   {4, systemPurpleColor()}, {5, systemGrayColor()},
                 {-1, systemGrayColor()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(kindColor(c.type), c.expected);
    }
}

TEST(BackupWindowRules, PlacementBesideARectangleStaysOnTheVisibleArea)
{
    // A 1440 × 875 visible area above a 25-point dock; the window is 800 × 600.
    const Rect visible(0, 25, 1440, 875);
    const QSizeF window(800, 600);
    // The origin is the window's lower left corner and y grows upwards. Ordinary: 700 - 600 = 100,
    // above the lower limit of 25. Right edge: 1200 + 800 passes 1440, so x becomes 1440 - 800 =
    // 640. Bottom: 200 - 600 = -400 is below 25, so the window starts at the rectangle's top, 200
    // + 30 = 230. The last case applies both corrections independently.
    const struct {
        const char *name;
        Rect rect;
        Origin expected;
    } cases[] = {
        // Hangs below the rectangle, left edges together.
        {"ordinary", Rect(100, 700, 40, 30), {100, 100}},
        // Would pass the right edge: ends at the visible right edge instead.
        {"near the right edge", Rect(1200, 700, 40, 30), {640, 100}},
        // Would reach below the visible area: sits on top of the rectangle instead.
        {"near the bottom", Rect(100, 200, 40, 30), {100, 230}},
        {"both", Rect(1400, 100, 40, 30), {640, 130}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowOriginBesideRect(c.rect, window, visible), c.expected);
    }
}

TEST(BackupWindowRules, SampleRowsOfEachKind)
{
    const auto contacts = AFBackupSampleContent::contacts();
    ASSERT_EQ(contacts.size(), 8);
    for (const auto &contact : contacts) {
        SCOPED_TRACE(contact.givenName.toStdString());
        EXPECT_EQ(contact.givenName.size(), 2);
        ASSERT_EQ(contact.phoneNumbers.size(), 1);
        EXPECT_EQ(contact.phoneNumbers.first().label, QStringLiteral("main"));
        // The anchors make the pattern cover the whole value: 13 followed by exactly nine digits,
        // eleven in all.
        EXPECT_TRUE(contact.phoneNumbers.first().value.contains(QRegularExpression(QStringLiteral("^13\\d{9}$"))));
    }
    EXPECT_EQ(AFBackupSampleContent::photos().size(), 20);
    const QVariantList wechat = AFBackupSampleContent::wechatFiles();
    ASSERT_EQ(wechat.size(), 10);
    // The number in a name is the zero-based row index, so the last of the 15 documents is 14 and
    // the last message is 19.
    EXPECT_EQ(wechat.at(3).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("微信文件_3.pdf"));
    for (const QVariant &file : wechat) {
        // Only the range of the size is checked, from 0 up to but not including 10000000, so the
        // exact values are free to vary.
        const qint64 size = file.toMap().value(QStringLiteral("size")).toLongLong();
        EXPECT_GE(size, 0);
        EXPECT_LT(size, 10000000);
    }
    EXPECT_EQ(AFBackupSampleContent::documents().at(14).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("文档_14.docx"));
    const QVariantMap message = AFBackupSampleContent::messages().at(19).toMap();
    EXPECT_EQ(message.value(QStringLiteral("contact")).toString(), QStringLiteral("联系人_19"));
    EXPECT_EQ(message.value(QStringLiteral("message")).toString(), QStringLiteral("这是一条消息内容..."));
}

TEST(BackupWindowRules, ContactRowTexts)
{
    using platform::VCardContact;
    // The contacts are filled by position: given name, family name, phones, mail addresses. The
    // title puts the family name first with a space between, so 三 and 张 become 张 三 with the
    // initial 张. The subtitle takes the first phone, then a mail address, and stays empty when
    // there is neither.
    const struct {
        const char *name;
        VCardContact contact;
        const char *title, *initial, *subtitle;
    } cases[] = {
        {"both names", {QStringLiteral("三"), QStringLiteral("张"), {{QStringLiteral("cell"), QStringLiteral("13800000000")}}, {}},
         "张 三", "张", "13800000000"},
        {"given only", {QStringLiteral("Ann"), {}, {}, {{QString(), QStringLiteral("ann@example.com")}}},
         "Ann", "A", "ann@example.com"},
        {"nameless, nothing to reach", {}, "未命名联系人", "?", ""},
        {"phone before mail",
         {QStringLiteral("Bo"), {}, {{QString(), QStringLiteral("1")}}, {{QString(), QStringLiteral("b@x")}}}, "Bo", "B", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFBackupSampleContent::contactTitle(c.contact), QString::fromUtf8(c.title));
        EXPECT_EQ(AFBackupSampleContent::contactInitial(c.contact), QString::fromUtf8(c.initial));
        EXPECT_EQ(AFBackupSampleContent::contactSubtitle(c.contact), QString::fromUtf8(c.subtitle));
    }
}
