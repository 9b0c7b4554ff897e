// The shared-files page's plain parts: the share cells' choices.
#include "mainwindow/AFSharedFilesCells.h"
#include "platform/ui/colors.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// These tests pin the choices behind the share cells without creating a widget: which icon a share
// record gets, which columns exist, and which colour a cell's text takes. The icon rules are tried
// in order, so several files beat a folder, and a folder beats the extension.
TEST(SharedFilesParts, IconChoiceFirstHitWins)
{
    using AFSharedFilesCells::IconChoice;
    const struct {
        const char *name;
        QVariantMap share;
        // When the icon for several files is missing, category 2 ends at the generic icon.
        bool multipleIconExists;
        IconChoice choice;
    } cases[] = {
        {"several files", {{"file_category", 2}, {"isDirectory", true}}, true, IconChoice::MultipleFiles},
        {"several files, icon missing", {{"file_category", "2"}}, false, IconChoice::Generic},
        {"folder flag", {{"isDirectory", true}, {"fileExtension", "pdf"}}, true, IconChoice::Folder},
        {"folder category", {{"file_category", 0}}, true, IconChoice::Folder},
        {"extension", {{"file_category", 1}, {"fileExtension", "pdf"}}, true, IconChoice::Extension},
        {"nothing", {}, true, IconChoice::Generic},
        {"empty extension", {{"fileExtension", ""}}, true, IconChoice::Generic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A missing category must not be read as 0: the empty record expects Generic, while an
        // explicit 0 expects Folder.
        EXPECT_EQ(AFSharedFilesCells::iconChoice(c.share, c.multipleIconExists), c.choice);
    }
}

TEST(SharedFilesParts, ColumnsAndStatusColours)
{
    QStringList titles;
    for (const auto &column : AFSharedFilesCells::shareColumns())
        titles << column.title;
    EXPECT_EQ(titles.size(), 10);
    EXPECT_EQ(titles.first(), QStringLiteral("文件名"));
    EXPECT_EQ(titles.last(), QStringLiteral("已接收次数"));
    EXPECT_EQ(AFSharedFilesCells::textColor(QStringLiteral("shareStatus"), QStringLiteral("已过期")), platform::ui::systemRedColor());
    EXPECT_EQ(AFSharedFilesCells::textColor(QStringLiteral("shareStatus"), QStringLiteral("正常")), platform::ui::systemGreenColor());
    EXPECT_EQ(AFSharedFilesCells::textColor(QStringLiteral("shareStatus"), QStringLiteral("审核中")), platform::ui::labelColor());
    // The colour depends on the column as well as the text: the word that is red under shareStatus
    // stays ordinary under size.
    EXPECT_EQ(AFSharedFilesCells::textColor(QStringLiteral("size"), QStringLiteral("已过期")), platform::ui::labelColor());
}

} // namespace
