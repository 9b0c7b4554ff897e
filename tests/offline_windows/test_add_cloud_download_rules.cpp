// What the add cloud download window decides without widgets: lines, quota tones and the folders
// of its pop-up.
#include "offline/windows/AFAddCloudDownloadRules.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

using namespace AFAddCloudDownloadRules;

// Checks the pure rules behind the add cloud download window, with tables of input and expected
// result and neither widgets nor a service. The rules split pasted text into links, grade the
// remaining quota, and turn a folder listing into the pop-up's items and selection. The helper
// builds the nodes that make up such a listing.
AFFileNodePtr node(const QString &id, const QString &name, bool folder = true)
{
    auto n = std::make_shared<AFFileNode>();
    n->setFileID(id);
    n->setFileName(name);
    n->setIsDirectory(folder);
    return n;
}

TEST(AddCloudDownloadRules, LinesAreTrimmedOfSpacesAndTabsInOrder)
{
    // Blank lines vanish and a trailing carriage return is trimmed too, but a space inside a line
    // stays: "one two" is one link, not two.
    const struct {
        const char *text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {" \n\t\n  \r\n", {}},
        {"\thttp://a/1\t\n\nhttp://a/2  \r\n  magnet:?x\r", {"http://a/1", "http://a/2", "magnet:?x"}},
        {"one two", {"one two"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(linesOfText(QString::fromUtf8(c.text)), c.lines);
    }
}

TEST(AddCloudDownloadRules, QuotaTonesAndText)
{
    // The borders are what matter: 0 and below is exhausted, 1 to 9 is low, 10 is normal.
    const struct {
        qint64 remain;
        QuotaTone tone;
    } cases[] = {{-1, QuotaTone::Exhausted}, {0, QuotaTone::Exhausted}, {1, QuotaTone::Low},
                 {5, QuotaTone::Low},        {9, QuotaTone::Low},       {10, QuotaTone::Normal}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.remain);
        EXPECT_EQ(quotaTone(c.remain), c.tone);
    }
    EXPECT_EQ(quotaText({{"remain", 1499}, {"total", 1500}}), QStringLiteral("剩1499/总1500个"));
    // An unknown quota does not count as used up, so an add is not blocked before the first reply.
    EXPECT_FALSE(quotaExhausted(std::nullopt));
    EXPECT_TRUE(quotaExhausted(QVariantMap{{"remain", 0}}));
    EXPECT_FALSE(quotaExhausted(QVariantMap{{"remain", 1}}));
}

TEST(AddCloudDownloadRules, FolderChoices)
{
    // Holds the awkward entries: a plain file, two folders of one name, one without a name and one
    // without an ID.
    const AFFileNodeList root{node("11", "A"), node("12", "file.txt", false), node("13", "A"), node("14", ""),
                              node("", "无号"), node("15", "云下载")};
    const QList<FolderItem> listed{{"根目录", "0"}, {"A", "11"}, {"A", "13"}, {"未知目录", "14"}, {"无号", "0"}, {"云下载", "15"}};
    // The shown folder wins if listed, then the cloud-download folder, then the root. ID 15 sits
    // at index 5; the unlisted 77 is appended at 6. Without a listing, 77 is chosen even over a
    // shown root.
    const struct {
        const char *name;
        bool signedIn;
        bool listingWorked;
        const char *cloud;
        const char *preset;
        QList<FolderItem> items;
        int selected;
    } cases[] = {
        {"signed out", false, false, "15", "13", {{"根目录", "0"}}, 0},
        {"root shown", true, true, "15", "0", listed, 0},
        {"second A shown", true, true, "15", "13", listed, 2},
        {"folder outside the first page", true, true, "15", "999", listed, 5},
        {"no cloud-download folder", true, true, "", "999", listed, 0},
        {"cloud-download folder not listed", true, true, "77", "999", listed + QList<FolderItem>{{"云下载", "77"}}, 6},
        {"listing failed", true, false, "77", "0", {{"根目录", "0"}, {"云下载", "77"}}, 1},
        {"listing failed, nothing known", true, false, "", "0", {{"根目录", "0"}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FolderChoices choices = folderChoices(c.signedIn, c.listingWorked ? std::optional(root) : std::nullopt,
                                                    QString::fromUtf8(c.cloud), QString::fromUtf8(c.preset));
        EXPECT_EQ(choices.items, c.items);
        EXPECT_EQ(choices.selected, c.selected);
    }
}

} // namespace
