#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The path bar's arithmetic: path texts to crumbs, the display form that fits a width, and a
// crumb's path back to a folder identifier. No widgets: widths come from an estimate the caller
// hands in.
//
// A path text is "/" followed by folder names ("/A/B"), "/根目录" for a listing without a path,
// or a location text of the detail panel ("根目录/A"). Its components: a leading slash is the
// component "/", empty components are dropped.

struct AFBreadcrumb {
    QString name; // as shown
    QString path; // the path text up to and including this component
    bool operator==(const AFBreadcrumb &) const = default;
};

namespace AFBreadcrumbPath {

inline const QString kRootName = QStringLiteral("根目录");
inline const QString kRootPathText = QStringLiteral("/根目录");
inline const QString kEllipsis = QStringLiteral("...");

QStringList components(const QString &pathText);
// The components so far joined with "/"; a leading "/" gives just the one slash.
QString joinComponents(const QStringList &components);
// The display name of a component: "/" is "根目录", a few system folder names and the user's
// own home folder name (`homeName`) are translated, anything else is itself.
QString friendlyName(const QString &component, const QString &homeName);
// One crumb per component, left to right.
QList<AFBreadcrumb> crumbsForPath(const QString &pathText, const QString &homeName);

// The path text of a listing's path (root first): "/" and the names below the root.
QString pathTextForNodes(const AFFileNodeList &nodes);

// The folder a crumb's path opens, given the path of the folder shown (root first): the root
// "0" for "/", "/根目录" and "根目录"; otherwise the folder at the crumb's own depth, provided
// every name up to it matches the path at the same position. Nothing when the path text does not
// lie on the folder's path or no path is known.
std::optional<QString> folderIDForPath(const QString &pathText, const AFFileNodeList &pathNodes);

} // namespace AFBreadcrumbPath

// Chooses how the crumbs fit a width: the whole path; the first and last names with "..." for
// every level between; the root, one "..." and the current folder; or that with the current name
// shortened. A path of one or two names is always drawn whole.
class AFBreadcrumbFitter {
public:
    // The width a crumb with this title takes, margins included.
    using WidthEstimate = std::function<double(const QString &text)>;

    enum class Form { Full, MiddleEllipsis, RootAndCurrent, TruncatedCurrent };
    struct Layout {
        Form form = Form::Full;
        QList<AFBreadcrumb> crumbs; // titles as drawn, paths as clicked
    };

    static constexpr double kGap = 20; // a separator and its spacing

    explicit AFBreadcrumbFitter(WidthEstimate estimate);

    Layout fit(const QList<AFBreadcrumb> &crumbs, double availableWidth) const;

    bool canFitFullPath(const QStringList &names, double availableWidth) const;
    bool canFitWithMiddleEllipsis(const QStringList &names, double availableWidth) const;
    bool canFitRootAndCurrent(const QString &rootName, const QString &currentName, double availableWidth) const;
    // `text` when it fits `width`, else its longest prefix that fits with "..." appended; the
    // whole text when not one character fits.
    QString truncate(const QString &text, double width) const;

private:
    WidthEstimate m_estimate;
};
