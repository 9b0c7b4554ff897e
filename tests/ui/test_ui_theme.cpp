/*
 * Checks the palette, fonts, metrics, shadows and change notifications of AFUITheme, and the
 * colour parsing, size and date formatting and alert dialogs of AFUIUtility. Pure functions are
 * driven from tables of input and expected value, with SCOPED_TRACE naming the failing row.
 * Notification tests count callbacks, and alert tests fetch the open dialog through
 * currentAlertDialog() and answer it as a user would. Results that arrive through the event loop
 * are awaited with spinUntil, so the locals captured by those callbacks must live until the wait
 * ends.
 */
#include "ui/AFUITheme.h"
#include "ui/AFUIUtility.h"

#include "platform/notification_center.h"
#include "platform/ui/alert.h"
#include "tests/support/main_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Channels are given as 0 to 255 and alpha as 0 to 1. Each channel is divided by 255 to suit
// fromRgbF, so 0x26 goes in as 38/255.
QColor rgb(int r, int g, int b, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(alpha));
}

} // namespace

TEST(UIThemeTest, ColorWithHexTable)
{
    struct Case {
        const char *hex;
        qreal alpha;
        QColor expected;
    };
    // The six characters are read as one number whose low byte is blue. "12ZZ34" stops at the
    // first Z with 0x12, so only blue is set, and "0x12AB" fills the six characters including its
    // prefix and gives 0x0012AB.
    const Case cases[] = {
        {"#2677FF", 1, rgb(0x26, 0x77, 0xFF)},
        {"2677FF", 1, rgb(0x26, 0x77, 0xFF)},
        {"##2677ff", 1, rgb(0x26, 0x77, 0xFF)},   // every "#" removed
        {"#FAFBFC", 0.5, rgb(0xFA, 0xFB, 0xFC, 0.5)},
        {"#FFF", 0.5, QColor(Qt::black)},         // wrong length: opaque black, whatever alpha
        {"", 1, QColor(Qt::black)},
        {"#2677FF00", 1, QColor(Qt::black)},
        {"GGGGGG", 0.4, rgb(0, 0, 0, 0.4)},       // not hexadecimal: reads as 0, alpha kept
        {"12ZZ34", 1, rgb(0, 0, 0x12)},           // leading digits count
        {"0x12AB", 1, rgb(0, 0x12, 0xAB)},        // "0x" prefix accepted
        {"#1F2329", 1, rgb(0x1F, 0x23, 0x29)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        const QColor color = AFUITheme::colorWithHex(QString::fromLatin1(c.hex), c.alpha);
        // rgba() packs each channel into 8 bits, so differences in QColor's finer internal
        // precision do not fail the comparison as they could with operator==.
        EXPECT_EQ(color.rgba(), c.expected.rgba()) << color.name(QColor::HexArgb).toStdString();
    }
    // Leaving out alpha must give an opaque colour.
    EXPECT_EQ(AFUITheme::colorWithHex(QStringLiteral("#2677FF")).rgba(), rgb(0x26, 0x77, 0xFF).rgba());
    // A null string takes the same route as the empty one in the table: opaque black.
    EXPECT_EQ(AFUIUtility::colorFromHexString(QString()).rgba(), QColor(Qt::black).rgba());
    EXPECT_EQ(AFUIUtility::colorFromHexString(QStringLiteral("4A8BFF")).rgba(), rgb(0x4A, 0x8B, 0xFF).rgba());
}

TEST(UIThemeTest, PaletteValues)
{
    struct Case {
        const char *name;
        QColor (*color)();
        QColor expected;
    };
    // Rows that expect another accessor's result tie two palette entries together: either may
    // change its value, but both must change alike. Rows with rgb() fix the value itself.
    const Case cases[] = {
        {"primaryColor", AFUITheme::primaryColor, rgb(0x26, 0x77, 0xFF)},
        {"primaryLightColor", AFUITheme::primaryLightColor, rgb(0x4A, 0x8B, 0xFF)},
        {"primaryDarkColor", AFUITheme::primaryDarkColor, rgb(0x1A, 0x5C, 0xCC)},
        {"backgroundPrimary", AFUITheme::backgroundPrimary, rgb(0xFA, 0xFB, 0xFC)},
        {"backgroundTertiary", AFUITheme::backgroundTertiary, rgb(0xFF, 0xFF, 0xFF)},
        {"backgroundCard", AFUITheme::backgroundCard, QColor(Qt::white)},
        {"textPrimary", AFUITheme::textPrimary, rgb(0x1F, 0x23, 0x29)},
        {"textSecondary", AFUITheme::textSecondary, rgb(0x64, 0x6A, 0x73)},
        {"textTertiary", AFUITheme::textTertiary, rgb(0x8F, 0x95, 0x9E)},
        {"borderLight", AFUITheme::borderLight, rgb(0xF5, 0xF6, 0xF7)},
        {"activeColor", AFUITheme::activeColor, AFUITheme::primaryDarkColor()},
        {"backgroundSecondary", AFUITheme::backgroundSecondary, AFUITheme::sidebarBackground()},
        {"separatorColor", AFUITheme::separatorColor, AFUITheme::borderPrimary()},
        {"hoverColor", AFUITheme::hoverColor, AFUITheme::sidebarItemSelected()},
        {"tableRowOddColor", AFUITheme::tableRowOddColor, AFUITheme::backgroundPrimary()},
        {"accentColor", AFUITheme::accentColor, rgb(0xFF, 0x7A, 0x45)},
        {"sidebarItemHover", AFUITheme::sidebarItemHover, rgb(0xE8, 0xF4, 0xFD)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color().rgba(), c.expected.rgba());
    }
}

TEST(UIThemeTest, FontForTextStyleTable)
{
    struct Case {
        qint64 style;
        int size;
        QFont::Weight weight;
    };
    // Styles 0 to 10 have sizes of their own choosing. Numbers outside that range, here 11, -1 and
    // 1000, must fall back to 14 pixels at normal weight, which is also what style 6 gives.
    const Case cases[] = {
        {0, 32, QFont::Bold},   {1, 24, QFont::DemiBold}, {2, 20, QFont::DemiBold}, {3, 18, QFont::Medium},
        {4, 16, QFont::DemiBold}, {5, 14, QFont::Medium}, {6, 14, QFont::Normal},   {7, 13, QFont::Normal},
        {8, 12, QFont::Normal}, {9, 11, QFont::Normal},   {10, 10, QFont::Normal},  {11, 14, QFont::Normal},
        {-1, 14, QFont::Normal}, {1000, 14, QFont::Normal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        const QFont font = AFUITheme::fontForTextStyle(c.style);
        // pixelSize() returns -1 for a font sized in points, so this also requires the theme to
        // set its sizes in pixels.
        EXPECT_EQ(font.pixelSize(), c.size);
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(font.family(), platform::ui::systemFontFamily());
    }
}

TEST(UIThemeTest, MetricsAndDurations)
{
    // 1000 is a special value that maps to 999, not an upper limit: 1001 comes back as 1001, and
    // 999 as itself.
    EXPECT_EQ(AFUITheme::borderRadiusForSize(1000), 999.0);
    EXPECT_EQ(AFUITheme::borderRadiusForSize(1001), 1001.0);
    EXPECT_EQ(AFUITheme::borderRadiusForSize(12), 12.0);
    EXPECT_EQ(AFUITheme::borderRadiusForSize(999), 999.0);
    // Spacing passes through unchanged, negative values included.
    EXPECT_EQ(AFUITheme::spacingForSize(16), 16.0);
    EXPECT_EQ(AFUITheme::spacingForSize(-4), -4.0);
    // The argument counts milliseconds and the result is in seconds: 150 / 1000 = 0.15.
    EXPECT_DOUBLE_EQ(AFUITheme::animationDurationForSpeed(150), 0.15);
    EXPECT_DOUBLE_EQ(AFUITheme::animationDurationForSpeed(350), 0.35);
    EXPECT_DOUBLE_EQ(AFUITheme::animationDurationForSpeed(0), 0.0);
}

TEST(UIThemeTest, ShadowForLevelTable)
{
    // Level 0 means no shadow at all and gives an empty optional, unlike the unknown levels at the
    // end of this test, which give a default Shadow.
    EXPECT_FALSE(AFUITheme::shadowForLevel(0).has_value());
    struct Case {
        qint64 level;
        qreal height, blur, alpha;
    };
    for (const Case &c : {Case{1, -1, 2, 0.05}, Case{2, -2, 4, 0.08}, Case{3, -4, 8, 0.12}, Case{4, -8, 16, 0.15},
                          Case{5, -12, 24, 0.18}}) {
        SCOPED_TRACE(c.level);
        const auto shadow = AFUITheme::shadowForLevel(c.level);
        ASSERT_TRUE(shadow.has_value());
        EXPECT_EQ(shadow->offset, QSizeF(0, c.height));
        EXPECT_EQ(shadow->blurRadius, c.blur);
        // The tolerance leaves room for alpha rounded to 8 bits: 0.05 * 255 = 12.75 becomes 13,
        // and 13/255 is about 0.051.
        EXPECT_NEAR(shadow->color.alphaF(), c.alpha, 0.003);
        // Channels cannot be negative, so a sum of 0 proves that all three are 0 and the shadow is
        // black.
        EXPECT_EQ(shadow->color.red() + shadow->color.green() + shadow->color.blue(), 0);
    }
    for (qint64 level : {6, -1}) {
        SCOPED_TRACE(level);
        const auto shadow = AFUITheme::shadowForLevel(level);
        ASSERT_TRUE(shadow.has_value());
        EXPECT_EQ(*shadow, platform::ui::Shadow{});
    }
}

TEST(UIThemeTest, ThemeChangeObserversAreCalledUntilTheyGoAway)
{
    // Allocated on the heap so that the test can destroy it between two posts, while the other
    // observer lives on.
    auto *observer = new QObject;
    QObject stays;
    int calls = 0, staysCalls = 0;
    AFUITheme::addThemeChangeObserver(observer, [&](const platform::Notification &n) {
        EXPECT_EQ(n.name, AFThemeDidChangeNotification);
        ++calls;
    });
    AFUITheme::addThemeChangeObserver(&stays, [&](const platform::Notification &) { ++staysCalls; });
    platform::NotificationCenter::defaultCenter().post(AFThemeDidChangeNotification, &stays); // any sender
    EXPECT_EQ(calls, 1);
    delete observer; // removes itself from the centre
    // Only the surviving observer hears this second post, so its count reaches 2 while the deleted
    // one's stays at 1.
    platform::NotificationCenter::defaultCenter().post(AFThemeDidChangeNotification);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(staysCalls, 2);
    // An observer that is still alive can also be taken off explicitly; the post that follows must
    // leave its count at 2.
    AFUITheme::removeThemeChangeObserver(&stays);
    platform::NotificationCenter::defaultCenter().post(AFThemeDidChangeNotification);
    EXPECT_EQ(staysCalls, 2);
}

// Depends on the shared theme not having been created earlier in the same process, because the
// first half expects a palette change to go unrelayed.
TEST(UIThemeTest, AppearanceChangeIsRelayedOnlyOnceTheSharedThemeExists)
{
    QObject observer;
    int calls = 0;
    AFUITheme::addThemeChangeObserver(&observer, [&](const platform::Notification &n) {
        EXPECT_EQ(n.object, nullptr);
        EXPECT_TRUE(n.userInfo.isEmpty());
        ++calls;
    });
    QEvent change(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(qApp, &change);
    // Running the loop for a while gives a queued relay time to arrive, so a count of 0 means none
    // was sent rather than none yet.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0); // nobody asked for the shared theme yet

    AFUITheme &theme = AFUITheme::sharedTheme();
    EXPECT_TRUE(theme.isObservingAppearance());
    EXPECT_EQ(&theme, &AFUITheme::sharedTheme());
    QCoreApplication::sendEvent(qApp, &change);
    // sendEvent() returns after the event has been handled, so a relay posted directly would
    // already have been counted here.
    EXPECT_EQ(calls, 0); // posted on the main queue, not synchronously
    ASSERT_TRUE(tests::spinUntil([&] { return calls == 1; }));
}

TEST(UIUtilityTest, FormatFileSizeTable)
{
    struct Case {
        qint64 bytes;
        const char *text;
    };
    // Units step by 1024 and stop at TB, so 2^50 bytes read 1024.0 TB. The unit is chosen before
    // rounding: 1048575 is one byte short of a megabyte, stays in KB as 1023.999 and is printed as
    // 1024.0. Negative sizes count as 0.
    const Case cases[] = {
        {-1, "0 B"}, {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {qint64(1) << 30, "1.0 GB"}, {qint64(1) << 40, "1.0 TB"},
        {qint64(1) << 50, "1024.0 TB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(AFUIUtility::formatFileSize(c.bytes).toStdString(), c.text);
    }
}

TEST(UIUtilityTest, DatesAndCachedFormatters)
{
    // An invalid date gives an empty string rather than some placeholder text.
    EXPECT_EQ(AFUIUtility::formatDate(QDateTime()), QString());
    EXPECT_EQ(AFUIUtility::formatDateWithTime(QDateTime()), QString());
    // Single-digit parts show that months, days and times are padded with zeros.
    const QDateTime date(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(AFUIUtility::formatDate(date), QStringLiteral("2024-03-05"));
    EXPECT_EQ(AFUIUtility::formatDateWithTime(date), QStringLiteral("2024-03-05 07:08:09"));
    EXPECT_EQ(AFUIUtility::formatDateShort(date), QStringLiteral("03-05 07:08"));
    // Formatters are cached by format string: asking twice returns the same object, so callers
    // share it, and a different format gets another one.
    AFDateFormatter *first = AFUIUtility::dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(first, AFUIUtility::dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd")));
    EXPECT_NE(first, AFUIUtility::dateFormatterWithFormat(QStringLiteral("MM-dd")));
}

TEST(UIUtilityTest, ConfirmAlertIsConfirmedOnlyByTheFirstButton)
{
    struct Case {
        const char *press; // nullptr: dismissed without a button
        bool confirmed;
    };
    for (const Case &c : {Case{"确认", true}, Case{"取消", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.press ? c.press : "dismissed");
        QWidget window;
        window.show();
        // The optional tells "not answered yet" from "answered no", which a plain bool could not.
        std::optional<bool> result;
        AFUIUtility::showConfirmAlert(QStringLiteral("删除这张图片？"), [&](bool confirmed) { result = confirmed; }, &window);
        // The dialog can be fetched here because showConfirmAlert() returns while it is still
        // open; the answer comes later through the callback.
        QMessageBox *box = platform::ui::currentAlertDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("确认操作"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("删除这张图片？"));
        if (c.press) {
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == QString::fromUtf8(c.press))
                    b->click();
            }
        } else {
            // Rejecting closes the dialog without a button click, and the callback must still run,
            // with false.
            box->reject();
        }
        // The callback writes to this iteration's local, so it must have run before the next case
        // starts.
        ASSERT_TRUE(tests::spinUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.confirmed);
    }
}

TEST(UIUtilityTest, AlertTitlesFollowTheStyle)
{
    struct Case {
        AFUIUtility::AlertStyle style;
        const char *title;
    };
    // Only the critical style has a title of its own; informational and warning share one.
    for (const Case &c : {Case{AFUIUtility::AlertStyleCritical, "错误"}, Case{AFUIUtility::AlertStyleInformational, "提示"},
                          Case{AFUIUtility::AlertStyleWarning, "提示"}}) {
        QWidget window;
        window.show();
        bool completed = false;
        AFUIUtility::showAlertWithStyle(c.style, QStringLiteral("不支持的文件类型"), &window, [&] { completed = true; });
        QMessageBox *box = platform::ui::currentAlertDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.title));
        // Asserted rather than expected because first() below needs a list that is not empty.
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("确定"));
        box->buttons().first()->click();
        ASSERT_TRUE(tests::spinUntil([&] { return completed; }));
    }
}
