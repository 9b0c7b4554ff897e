// The main window's plain components: the space figures of a space-usage reply, the version
// comparison and the byte-count texts of the drive list.
#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFSettingsPage.h"
#include "browser/AFSpaceUsage.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

// The tests here check calculations and texts against tables of cases: space figures from a reply,
// version order, byte-count texts, and the widths of the parts in the header's usage bar. The
// space tests pass bytesText in as the formatter and use it again for the expected text, so they
// show which byte count was formatted and not how. kind() builds the per-kind entries of such a
// reply. The bar test needs a real widget, because its expected widths are worked out from the
// bar's own width.
QString bytesText(qint64 bytes)
{
    return QStringLiteral("<%1>").arg(bytes);
}

// The format key is added only when a format was given. The test is for null, not empty, so an
// explicit empty string would still be stored.
QVariantMap kind(qint64 size, const QString &format = {})
{
    QVariantMap entry{{QStringLiteral("size"), size}};
    if (!format.isNull())
        entry.insert(QStringLiteral("size_format"), format);
    return entry;
}

TEST(SpaceUsage, FiguresFromTheReply)
{
    // 1024 to the fourth power: the total expected when neither the reply nor the user supplies
    // one.
    const qint64 tib = 1099511627776LL;
    struct Case {
        const char *name;
        QVariantMap data;
        qint64 userTotal;
        qint64 used;
        qint64 total;
        double fraction;
        int segments;
    };
    // The used figure is a string and the total an object with a size; both forms have to be
    // understood, giving 1024 / 2048 = 0.5.
    const QVariantMap space{{QStringLiteral("all_use"), QStringLiteral("1024")},
                            {QStringLiteral("all_total"), QVariantMap{{QStringLiteral("size"), 2048}}}};
    // The used sum is 300 + 100 = 400. The work_count_times entry has a size too but is no kind of
    // file, so its 999999 must stay out.
    const QVariantMap summary{{QStringLiteral("PIC"), kind(300)},
                              {QStringLiteral("AVI"), kind(100, QStringLiteral("100B!"))},
                              {QStringLiteral("work_count_times"), kind(999999)}};
    // The fraction is not capped: 3000 used of 1000 gives 3.0. A list where a number belongs
    // counts as 0 bytes.
    const Case cases[] = {
        {"string used, object total", {{QStringLiteral("rt_space_info"), space}}, 0, 1024, 2048, 0.5, 0},
        {"kinds only, total from the user", {{QStringLiteral("type_summury"), summary}}, 4000, 400, 4000, 0.1, 8},
        {"kinds only, no user total", {{QStringLiteral("type_summury"), summary}}, 0, 400, tib, 400.0 / double(tib), 8},
        {"used above total",
         {{QStringLiteral("rt_space_info"), QVariantMap{{QStringLiteral("all_use"), 3000}, {QStringLiteral("all_total"), 1000}}}},
         0, 3000, 1000, 3.0, 0},
        {"unexpected types count as nothing",
         {{QStringLiteral("rt_space_info"), QVariantMap{{QStringLiteral("all_use"), QVariantList{1}}, {QStringLiteral("all_total"), 10}}}},
         0, 0, 10, 0.0, 0},
        {"nothing used: no segments",
         {{QStringLiteral("type_summury"), QVariantMap{{QStringLiteral("PIC"), kind(0)}}}}, 0, 0, tib, 0.0, 0},
        {"empty data", {}, 0, 0, tib, 0.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFSpaceFigures figures = AFSpaceUsage::figuresFromData(c.data, c.userTotal, bytesText);
        EXPECT_EQ(figures.usedBytes, c.used);
        EXPECT_EQ(figures.totalBytes, c.total);
        EXPECT_EQ(figures.usedText, bytesText(c.used));
        EXPECT_EQ(figures.totalText, bytesText(c.total));
        EXPECT_DOUBLE_EQ(figures.usedFraction, c.fraction);
        // Segments come as all eight or none. A reply without a per-kind summary has none, and
        // neither has a summary whose sizes add up to zero.
        EXPECT_EQ(figures.segments.size(), c.segments);
    }
}

TEST(SpaceUsage, EightSegmentsInKindOrder)
{
    // A kind that is not an object counts as zero, and work_count_times is skipped again. The
    // picture share is therefore 300 / 400 = 0.75; with the 7 included it would be about 0.737.
    const QVariantMap data{{QStringLiteral("type_summury"),
                            QVariantMap{{QStringLiteral("PIC"), kind(300)},
                                        {QStringLiteral("AVI"), kind(100, QStringLiteral("100 字节"))},
                                        {QStringLiteral("EXE"), QStringLiteral("not an object")},
                                        {QStringLiteral("work_count_times"), 7}}}};
    const AFSpaceFigures figures = AFSpaceUsage::figuresFromData(data, 0, bytesText);
    // The loop below indexes up to 7, so a wrong count has to stop the test here.
    ASSERT_EQ(figures.segments.size(), 8);
    const QStringList names = {QStringLiteral("图片"), QStringLiteral("文档"), QStringLiteral("软件"), QStringLiteral("音频"),
                               QStringLiteral("视频"), QStringLiteral("压缩包"), QStringLiteral("书籍"), QStringLiteral("其他")};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        const QVariantMap segment = figures.segments.at(i).toMap();
        EXPECT_EQ(segment.value(QStringLiteral("name")).toString(), names.at(i));
        const double ratio = segment.value(QStringLiteral("ratio")).toDouble();
        EXPECT_DOUBLE_EQ(segment.value(QStringLiteral("percent")).toDouble(), ratio * 100);
        if (i == 0) {
            EXPECT_DOUBLE_EQ(ratio, 0.75);
            // This entry has no size_format, so its text comes from the formatter; the video entry
            // at index 4 brings its own text, which is used unchanged.
            EXPECT_EQ(segment.value(QStringLiteral("size")).toString(), bytesText(300));
            EXPECT_EQ(segment.value(QStringLiteral("color")).value<QColor>(), QColor::fromRgbF(0.3f, 0.6f, 1.0f, 1.0f));
        } else if (i == 4) {
            EXPECT_DOUBLE_EQ(ratio, 0.25);
            EXPECT_EQ(segment.value(QStringLiteral("size")).toString(), QStringLiteral("100 字节"));
        } else {
            EXPECT_EQ(ratio, 0);
            // Kinds without bytes show the fixed text "0B" and do not go through the formatter,
            // which would have given "<0>".
            EXPECT_EQ(segment.value(QStringLiteral("size")).toString(), QStringLiteral("0B"));
        }
    }
}

TEST(VersionComparison, DottedNumbersPositionByPosition)
{
    struct Case {
        QString a;
        QString b;
        bool greater;
    };
    // Positions are compared as numbers, so 10 is above 9 although it sorts lower as text. Missing
    // positions count as zero, which makes 1.0 equal to 1.0.0 and not greater. In "2.1rc" the
    // second position still ranks above 0. A null version on either side gives false.
    const Case cases[] = {
        {QStringLiteral("2.0.10"), QStringLiteral("2.0.9"), true},
        {QStringLiteral("3"), QStringLiteral("2.9.9"), true},
        {QStringLiteral("1.10"), QStringLiteral("1.9"), true},
        {QStringLiteral("1.0"), QStringLiteral("1.0.0"), false},
        {QStringLiteral("1.2"), QStringLiteral("1.2.0"), false},
        {QStringLiteral("1.0.0"), QStringLiteral("1.0.1"), false},
        {QStringLiteral("2.1.0"), QStringLiteral("2.1.0"), false},
        {QStringLiteral("2.1rc"), QStringLiteral("2.0"), true},
        {QString(), QStringLiteral("1.0"), false},
        {QStringLiteral("1.0"), QString(), false},
    };
    for (const Case &c : cases) {
        // A null string would print as nothing, so the trace writes "nil" to tell these cases
        // apart.
        SCOPED_TRACE((c.a.isNull() ? QStringLiteral("nil") : c.a).toStdString() + " vs "
                     + (c.b.isNull() ? QStringLiteral("nil") : c.b).toStdString());
        EXPECT_EQ(AFSettingsPage::isVersionGreaterThan(c.a, c.b), c.greater);
    }
}

TEST(FileSizeText, UnitsAndBoundaries)
{
    // Each unit starts exactly at its power of 1024: 1023 stays in whole bytes, 1024 becomes 1.00
    // KB, and 1536 / 1024 gives 1.50. The products start with an LL factor because 1024 * 1024 *
    // 1024 * 3 does not fit in 32 bits.
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1024LL * 1024, "1.00 MB"},
        {1024LL * 1024 * 1024 * 3 / 2, "1.50 GB"},
        {1099511627776LL, "1.00 TB"},
        {1125899906842624LL * 2, "2.00 PB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(AFDrivePage::formatFileSize(c.bytes), QString::fromLatin1(c.text));
    }
}

} // namespace

#include "browser/AFAllFilesHeaderView.h"

#include <QLabel>

namespace {

TEST(AllFilesHeaderView, TextsFractionAndSegments)
{
    AFAllFilesHeaderView header;
    header.resize(380, 72);
    header.show();
    QWidget *bar = header.findChild<QWidget *>(QStringLiteral("progressBar"));
    ASSERT_TRUE(bar);
    // The width is read after resizing and showing the header, and the expected part widths are
    // derived from it instead of being fixed numbers.
    const int width = bar->width();
    ASSERT_GT(width, 0);
    header.updateSpaceUsage(QStringLiteral("400 B"), QStringLiteral("800 B"));
    EXPECT_EQ(header.findChild<QLabel *>(QStringLiteral("spaceLabel"))->text(), QStringLiteral("已用400 B/800 B"));

    struct Case {
        const char *name;
        double fraction;
        QList<double> ratios;
        int parts;      // drawn parts, left to right
        int firstWidth; // the first one's width
        // Whether a widget fills the unused rest of the bar; it is absent once the used part
        // covers the full width.
        bool remainder;
    };
    // A part's width is bar width * fraction * ratio: for a bar of 320, 320 * 0.5 * 0.75 = 120.
    // Fractions above 1 are not capped. Parts are left out by their ratio, not by their final
    // width: the negative fraction still gives one part, 0 wide, while the ratios 0.0 and 0.00005
    // give none.
    const Case cases[] = {
        {"half used, two kinds", 0.5, {0.75, 0.25, 0.0}, 2, qRound(width * 0.375), true},
        {"over the total", 2.0, {1.0}, 1, width * 2, false},
        {"a negative fraction counts as nothing", -1.0, {1.0}, 1, 0, true},
        {"tiny parts are left out", 1.0, {0.00005, 1.0}, 1, width, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList segments;
        for (double ratio : c.ratios)
            segments << QVariantMap{{QStringLiteral("ratio"), ratio}, {QStringLiteral("color"), QColor(Qt::red)}};
        // The fraction is set before the segments, so the parts are built with this case's value
        // and not the previous one's.
        header.setSpaceUsageRatio(c.fraction);
        header.updateProgressBarWithSegments(segments);
        QList<int> widths;
        // One header serves all the cases and no event loop runs between them, so the parts of the
        // previous case must no longer be found under this name when the update returns.
        for (QWidget *part : bar->findChildren<QWidget *>(QStringLiteral("segment"), Qt::FindDirectChildrenOnly))
            widths << part->width();
        ASSERT_EQ(widths.size(), c.parts);
        EXPECT_EQ(widths.first(), c.firstWidth);
        EXPECT_EQ(bool(bar->findChild<QWidget *>(QStringLiteral("remainder"))), c.remainder);
    }
}

} // namespace
