/*
 * Turns path texts into crumbs, fits them to a width and resolves a clicked crumb's path back to a
 * folder identifier. pathTextForNodes() builds the text of the folder shown, crumbsForPath()
 * splits it into crumbs, AFBreadcrumbFitter::fit() picks their display form, and folderIDForPath()
 * checks a crumb's path against the same nodes to find the folder to open. Names may be translated
 * or shortened for display, but paths keep the raw components, and the way back relies on that.
 * Nothing is shared between calls except the fitter's width estimate.
 */
#include "browser/AFBreadcrumbPath.h"

#include <QHash>

namespace {
const QString kSlash = QStringLiteral("/");
const QString kRootFolderID = QStringLiteral("0");
} // namespace

namespace AFBreadcrumbPath {

QStringList components(const QString &pathText)
{
    QStringList out;
    if (pathText.startsWith(kSlash))
        out << kSlash;
    for (const QString &part : pathText.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << part;
    return out;
}

QString joinComponents(const QStringList &components)
{
    if (components.isEmpty())
        return {};
    if (components.first() == kSlash)
        return kSlash + components.mid(1).join(kSlash);
    return components.join(kSlash);
}

QString friendlyName(const QString &component, const QString &homeName)
{
    // The fixed names are looked up before the home name, and the home name before the system
    // names. A home folder called "Users" is therefore shown as "用户", while one called "Library"
    // is shown as "用户目录".
    static const QHash<QString, QString> fixed = {
        {QStringLiteral("/"), kRootName},
        {QStringLiteral("Users"), QStringLiteral("用户")},
    };
    if (const auto it = fixed.constFind(component); it != fixed.cend())
        return *it;
    if (!homeName.isEmpty() && component == homeName)
        return QStringLiteral("用户目录");
    static const QHash<QString, QString> system = {
        {QStringLiteral("Applications"), QStringLiteral("应用程序")},
        {QStringLiteral("System"), QStringLiteral("系统")},
        {QStringLiteral("Library"), QStringLiteral("资源库")},
    };
    return system.value(component, component);
}

QList<AFBreadcrumb> crumbsForPath(const QString &pathText, const QString &homeName)
{
    const QStringList parts = components(pathText);
    QList<AFBreadcrumb> crumbs;
    crumbs.reserve(parts.size());
    // Each crumb takes one component more than the one before: "/A/B" has the components "/", "A"
    // and "B" and gives the paths "/", "/A" and "/A/B".
    for (qsizetype i = 0; i < parts.size(); ++i)
        crumbs.append({friendlyName(parts.at(i), homeName), joinComponents(parts.mid(0, i + 1))});
    return crumbs;
}

QString pathTextForNodes(const AFFileNodeList &nodes)
{
    QStringList names;
    // The root is recognised by its identifier, not its name, and left out because the leading
    // slash already stands for it. An empty list or the root alone gives "/".
    for (const AFFileNodePtr &node : nodes) {
        if (node && node->fileID() != kRootFolderID)
            names << node->fileName();
    }
    return kSlash + names.join(kSlash);
}

std::optional<QString> folderIDForPath(const QString &pathText, const AFFileNodeList &pathNodes)
{
    if (pathText == kRootPathText)
        return kRootFolderID;
    QStringList parts = components(pathText);
    if (!parts.isEmpty() && parts.first() == kSlash)
        parts.removeFirst();
    // The root is settled before the node list is looked at, so a root crumb opens even when no
    // path is known.
    if (parts.isEmpty() || (parts.size() == 1 && parts.first() == kRootName))
        return kRootFolderID;
    if (pathNodes.isEmpty())
        return std::nullopt;
    // A location text such as "根目录/A" loses its root name here and then compares like "/A". The
    // root name alone has already returned, so at least one part remains for the lookups below.
    if (parts.first() == kRootName)
        parts.removeFirst();
    // The folders below the root, in path order: the crumb at depth d is the d-th of them.
    AFFileNodeList below;
    for (const AFFileNodePtr &node : pathNodes) {
        if (node && node->fileID() != kRootFolderID)
            below << node;
    }
    // A text deeper than the known path cannot lie on it. This check also keeps below.at(i) within
    // range in the loop.
    if (parts.size() > below.size())
        return std::nullopt;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (below.at(i)->fileName() != parts.at(i))
            return std::nullopt;
    }
    return below.at(parts.size() - 1)->fileID();
}

} // namespace AFBreadcrumbPath

AFBreadcrumbFitter::AFBreadcrumbFitter(WidthEstimate estimate) : m_estimate(std::move(estimate)) {}

bool AFBreadcrumbFitter::canFitFullPath(const QStringList &names, double availableWidth) const
{
    // Gaps lie only between names: three names of 50 need 150 + 2 * 20 = 190.
    double needed = 0;
    for (const QString &name : names)
        needed += m_estimate(name);
    if (names.size() > 1)
        needed += kGap * double(names.size() - 1);
    return availableWidth >= needed;
}

bool AFBreadcrumbFitter::canFitWithMiddleEllipsis(const QStringList &names, double availableWidth) const
{
    // With fewer than three names there is no middle to replace. Returning true makes fit() stop
    // at this form, so its later steps can rely on a first and a last crumb.
    if (names.size() < 3)
        return true;
    const double needed = m_estimate(names.first()) + kGap
                          + double(names.size() - 2) * (m_estimate(AFBreadcrumbPath::kEllipsis) + kGap)
                          + m_estimate(names.last());
    return availableWidth >= needed;
}

bool AFBreadcrumbFitter::canFitRootAndCurrent(const QString &rootName, const QString &currentName,
                                              double availableWidth) const
{
    const double needed = m_estimate(rootName) + kGap + m_estimate(AFBreadcrumbPath::kEllipsis) + kGap
                          + m_estimate(currentName);
    return availableWidth >= needed;
}

QString AFBreadcrumbFitter::truncate(const QString &text, double width) const
{
    if (m_estimate(text) <= width)
        return text;
    const double room = width - m_estimate(AFBreadcrumbPath::kEllipsis);
    // Counting down from the full length makes the first prefix that fits the longest one.
    for (qsizetype length = text.size() - 1; length >= 1; --length) {
        const QString prefix = text.left(length);
        if (m_estimate(prefix) <= room)
            return prefix + AFBreadcrumbPath::kEllipsis;
    }
    return text;
}

AFBreadcrumbFitter::Layout AFBreadcrumbFitter::fit(const QList<AFBreadcrumb> &crumbs, double availableWidth) const
{
    Layout layout;
    QStringList names;
    for (const AFBreadcrumb &crumb : crumbs)
        names << crumb.name;
    if (canFitFullPath(names, availableWidth)) {
        layout.form = Form::Full;
        layout.crumbs = crumbs;
        return layout;
    }
    if (canFitWithMiddleEllipsis(names, availableWidth)) {
        layout.form = Form::MiddleEllipsis;
        layout.crumbs = crumbs;
        // Only the name is replaced. The path stays, so a "..." still leads to its own level.
        for (qsizetype i = 1; i + 1 < layout.crumbs.size(); ++i)
            layout.crumbs[i].name = AFBreadcrumbPath::kEllipsis;
        return layout;
    }
    const AFBreadcrumb &root = crumbs.first();
    AFBreadcrumb current = crumbs.last();
    if (canFitRootAndCurrent(root.name, current.name, availableWidth)) {
        layout.form = Form::RootAndCurrent;
    } else {
        layout.form = Form::TruncatedCurrent;
        // What the root, the ellipsis and two gaps leave over: with a width of 200, a root of 60
        // and an ellipsis of 20, the current name gets 200 - (60 + 40 + 20) = 80.
        const double room = availableWidth - (m_estimate(root.name) + 2 * kGap + m_estimate(AFBreadcrumbPath::kEllipsis));
        current.name = truncate(current.name, room);
    }
    // The "..." crumb carries the current folder's path: it is the current crumb's stand-in.
    layout.crumbs = {root, {AFBreadcrumbPath::kEllipsis, current.path}, current};
    return layout;
}
