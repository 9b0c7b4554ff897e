// The path bar's arithmetic without widgets: path texts to crumbs, the display form for a width
// (with a width estimate of 10 points a character plus 16) and crumb paths back to folders.
#include "browser/AFBreadcrumbPath.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

double estimate(const QString &text)
{
    return 10.0 * text.size() + 16;
}

QStringList titles(const AFBreadcrumbFitter::Layout &layout)
{
    QStringList out;
    for (const AFBreadcrumb &crumb : layout.crumbs)
        out << crumb.name;
    return out;
}

QStringList paths(const AFBreadcrumbFitter::Layout &layout)
{
    QStringList out;
    for (const AFBreadcrumb &crumb : layout.crumbs)
        out << crumb.path;
    return out;
}

AFFileNodePtr folder(const QString &id, const QString &name)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(id);
    node->setFileName(name);
    node->setIsDirectory(true);
    return node;
}

TEST(BreadcrumbPath, ComponentsNamesAndPaths)
{
    const QString home = QStringLiteral("alice");
    const QList<AFBreadcrumb> crumbs = AFBreadcrumbPath::crumbsForPath(QStringLiteral("/A/Library/alice"), home);
    ASSERT_EQ(crumbs.size(), 4);
    EXPECT_EQ(crumbs.at(0), (AFBreadcrumb{QStringLiteral("根目录"), QStringLiteral("/")}));
    EXPECT_EQ(crumbs.at(1), (AFBreadcrumb{QStringLiteral("A"), QStringLiteral("/A")}));
    // Cloud folders with a system folder's name or the account's folder name are translated; the
    // path keeps the real name.
    EXPECT_EQ(crumbs.at(2), (AFBreadcrumb{QStringLiteral("资源库"), QStringLiteral("/A/Library")}));
    EXPECT_EQ(crumbs.at(3), (AFBreadcrumb{QStringLiteral("用户目录"), QStringLiteral("/A/Library/alice")}));

    // A listing without a path: two root crumbs side by side.
    const QList<AFBreadcrumb> root = AFBreadcrumbPath::crumbsForPath(AFBreadcrumbPath::kRootPathText, home);
    ASSERT_EQ(root.size(), 2);
    EXPECT_EQ(root.at(0), (AFBreadcrumb{QStringLiteral("根目录"), QStringLiteral("/")}));
    EXPECT_EQ(root.at(1), (AFBreadcrumb{QStringLiteral("根目录"), QStringLiteral("/根目录")}));

    // A location text of the detail panel has no leading slash; empty components are dropped.
    const QList<AFBreadcrumb> location = AFBreadcrumbPath::crumbsForPath(QStringLiteral("根目录//A/"), home);
    ASSERT_EQ(location.size(), 2);
    EXPECT_EQ(location.at(1).path, QStringLiteral("根目录/A"));
    EXPECT_TRUE(AFBreadcrumbPath::crumbsForPath(QString(), home).isEmpty());

    const struct {
        const char *component, *shown;
    } names[] = {{"Users", "用户"}, {"Applications", "应用程序"}, {"System", "系统"}, {"system", "system"}};
    for (const auto &c : names)
        EXPECT_EQ(AFBreadcrumbPath::friendlyName(QString::fromUtf8(c.component), home), QString::fromUtf8(c.shown));

    EXPECT_EQ(AFBreadcrumbPath::pathTextForNodes({folder("0", "根目录"), folder("1", "A"), folder("2", "B")}),
              QStringLiteral("/A/B"));
    EXPECT_EQ(AFBreadcrumbPath::pathTextForNodes({folder("0", "根目录")}), QStringLiteral("/"));
}

TEST(BreadcrumbFitter, FormsNarrowAsTheWidthShrinks)
{
    const AFBreadcrumbFitter fitter(&estimate);
    // Names: 根目录 (46), A (26), B (26), Zeta (56). Full: 154 + 3 gaps = 214; middle: 46 + 20 +
    // 2 × (46 + 20) + 56 = 254 — wider than the full path here, so use longer middle names.
    const QList<AFBreadcrumb> four = AFBreadcrumbPath::crumbsForPath(QStringLiteral("/Alpha/Bravo/Zeta"), {});
    // 根目录 46, Alpha 66, Bravo 66, Zeta 56: full 234 + 60 = 294; middle 46+20 + 2×66 + 56 = 254;
    // root and current 46 + 20 + 46 + 20 + 56 = 188.
    const struct {
        const char *name;
        double width;
        AFBreadcrumbFitter::Form form;
        QStringList titles;
    } cases[] = {
        {"wide", 294, AFBreadcrumbFitter::Form::Full, {"根目录", "Alpha", "Bravo", "Zeta"}},
        {"middle", 293, AFBreadcrumbFitter::Form::MiddleEllipsis, {"根目录", "...", "...", "Zeta"}},
        {"middle exactly", 254, AFBreadcrumbFitter::Form::MiddleEllipsis, {"根目录", "...", "...", "Zeta"}},
        {"root and current", 253, AFBreadcrumbFitter::Form::RootAndCurrent, {"根目录", "...", "Zeta"}},
        {"root and current exactly", 188, AFBreadcrumbFitter::Form::RootAndCurrent, {"根目录", "...", "Zeta"}},
        // Room for the current name: 170 − (46 + 40 + 46) = 38, less "..." (46): no prefix fits.
        {"truncated, nothing fits", 170, AFBreadcrumbFitter::Form::TruncatedCurrent, {"根目录", "...", "Zeta"}},
        {"very narrow", 10, AFBreadcrumbFitter::Form::TruncatedCurrent, {"根目录", "...", "Zeta"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFBreadcrumbFitter::Layout layout = fitter.fit(four, c.width);
        EXPECT_EQ(layout.form, c.form);
        EXPECT_EQ(titles(layout), c.titles);
    }
    // Each "..." of the middle form keeps its own level's path; the root-and-current form's "..."
    // carries the current path.
    EXPECT_EQ(paths(fitter.fit(four, 260)),
              (QStringList{"/", "/Alpha", "/Alpha/Bravo", "/Alpha/Bravo/Zeta"}));
    EXPECT_EQ(paths(fitter.fit(four, 200)), (QStringList{"/", "/Alpha/Bravo/Zeta", "/Alpha/Bravo/Zeta"}));

    // A long current name is shortened to what fits beside the root and "...".
    const QList<AFBreadcrumb> longName = AFBreadcrumbPath::crumbsForPath(QStringLiteral("/A/B/Photographs"), {});
    // Room: 250 − (46 + 40 + 46) = 118; less "..." 46 → 72: the prefix "Phot" (56) fits, "Photo" (66) too.
    const AFBreadcrumbFitter::Layout truncated = fitter.fit(longName, 250);
    EXPECT_EQ(truncated.form, AFBreadcrumbFitter::Form::TruncatedCurrent);
    EXPECT_EQ(titles(truncated), (QStringList{"根目录", "...", "Photo..."}));
    EXPECT_EQ(truncated.crumbs.last().path, QStringLiteral("/A/B/Photographs"));
}

TEST(BreadcrumbFitter, OneAndTwoNamesAreAlwaysWhole)
{
    const AFBreadcrumbFitter fitter(&estimate);
    for (const double width : {500.0, 60.0, 1.0}) {
        SCOPED_TRACE(width);
        const auto one = fitter.fit(AFBreadcrumbPath::crumbsForPath(QStringLiteral("/"), {}), width);
        EXPECT_EQ(titles(one), QStringList{"根目录"});
        const auto two = fitter.fit(AFBreadcrumbPath::crumbsForPath(QStringLiteral("/Documents"), {}), width);
        EXPECT_EQ(titles(two), (QStringList{"根目录", "Documents"}));
    }
    EXPECT_EQ(fitter.fit(AFBreadcrumbPath::crumbsForPath(QStringLiteral("/Documents"), {}), 1).form,
              AFBreadcrumbFitter::Form::MiddleEllipsis);
}

TEST(BreadcrumbFitter, Truncation)
{
    const AFBreadcrumbFitter fitter(&estimate);
    EXPECT_EQ(fitter.truncate(QStringLiteral("abcdef"), 76), QStringLiteral("abcdef"));
    // 75: room 75 − 46 = 29 → "a" (26) fits.
    EXPECT_EQ(fitter.truncate(QStringLiteral("abcdef"), 75), QStringLiteral("a..."));
    EXPECT_EQ(fitter.truncate(QStringLiteral("abcdef"), 92), QStringLiteral("abcdef"));
    // Not one character fits: the whole text.
    EXPECT_EQ(fitter.truncate(QStringLiteral("abcdef"), 50), QStringLiteral("abcdef"));
}

TEST(BreadcrumbPath, PathToFolderByPosition)
{
    // The path /A/B/A/C: the third crumb is the second A, not the first.
    const AFFileNodeList path = {folder("0", "根目录"), folder("11", "A"), folder("12", "B"), folder("13", "A"),
                                 folder("14", "C")};
    const struct {
        const char *name;
        const char *text;
        AFFileNodeList nodes;
        std::optional<QString> folderID;
    } cases[] = {
        {"root", "/", path, QStringLiteral("0")},
        {"listing without a path", "/根目录", path, QStringLiteral("0")},
        {"root crumb of a location", "根目录", {}, QStringLiteral("0")},
        {"first level", "/A", path, QStringLiteral("11")},
        {"repeated name at its own depth", "/A/B/A", path, QStringLiteral("13")},
        {"deepest", "/A/B/A/C", path, QStringLiteral("14")},
        {"location text", "根目录/A/B", path, QStringLiteral("12")},
        {"name missing from the path", "/A/X", path, std::nullopt},
        {"name at another depth", "/B", path, std::nullopt},
        {"deeper than the path", "/A/B/A/C/D", path, std::nullopt},
        {"no path known", "/A", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFBreadcrumbPath::folderIDForPath(QString::fromUtf8(c.text), c.nodes), c.folderID);
    }
}

} // namespace
