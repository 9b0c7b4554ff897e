// The navigation manager's path, breadcrumbs and texts, scroll positions and state snapshot.
#include "ui/core/AFNavigationManager.h"

#include "model/AFFileNode.h"

#include <algorithm>

namespace {

// Derives what the user sees of the current location from one list of nodes, m_currentPath, which
// leaves the root out; the breadcrumbs and path strings put the root in front themselves. Setting
// the path also takes the current directory's ID and name from its last node, and the bar title
// and the snapshot read those. Scroll positions are kept per directory ID, and saving or clearing
// them goes on to the disk write at once. Restoring a snapshot overwrites the fields directly,
// without that write.
const QString kUnknownName = QStringLiteral("未知");
const QString kApplicationTitle = QStringLiteral("Halvern");

// Tests for null, not for emptiness: a missing node or a null name gives the placeholder, while a
// name that is empty but not null is returned as it is.
QString nameOrUnknown(const AFFileNodePtr &node)
{
    const QString name = node ? node->fileName() : QString();
    return name.isNull() ? kUnknownName : name;
}

} // namespace

// ---- The current path ----------------------------------------------------------------------------

AFFileNodeList AFNavigationManager::buildPathToDirectory(const QString &directoryID)
{
    // The root has no node of its own, since breadcrumbs() and the path strings add it, so its
    // path is empty. Any other ID gives a single node without its parents, named after the ID:
    // "42" becomes "文件夹_42".
    if (directoryID == kRootDirectoryID)
        return {};
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(directoryID);
    node->setFileName(QStringLiteral("文件夹_%1").arg(directoryID));
    return {node};
}

// The path is stored even when it is empty or ends in a null node, but the current ID and name
// then keep their old values. A move to the root therefore has to set those two itself, as reset()
// does.
void AFNavigationManager::setCurrentPath(const AFFileNodeList &path)
{
    m_currentPath = path;
    if (path.isEmpty() || !path.last())
        return;
    m_currentDirectoryID = path.last()->fileID();
    m_currentDirectoryName = path.last()->fileName();
}

// The index counts path nodes, not breadcrumbs: node 0 is breadcrumb 1. An index outside the path
// is ignored.
void AFNavigationManager::updatePathNode(const AFFileNodePtr &node, qint64 index)
{
    if (index < 0 || index >= m_currentPath.size())
        return;
    // Handing a changed copy to setCurrentPath() keeps the current ID and name in step when the
    // replaced node is the last one.
    AFFileNodeList path = m_currentPath;
    path[index] = node;
    setCurrentPath(path);
}

bool AFNavigationManager::canAccessDirectory(const QString &directoryID) const
{
    Q_UNUSED(directoryID)
    return true;
}

// ---- Breadcrumbs and texts -----------------------------------------------------------------------

QList<QVariantMap> AFNavigationManager::breadcrumbs() const
{
    QList<QVariantMap> crumbs;
    crumbs << QVariantMap{{QStringLiteral("title"), kRootDirectoryName},
                          {QStringLiteral("directoryID"), kRootDirectoryID},
                          {QStringLiteral("isRoot"), true}};
    for (const AFFileNodePtr &node : m_currentPath) {
        const QString fileID = node ? node->fileID() : QString();
        // A null node still gets a crumb, and a null ID becomes a non-null string, so path node i
        // is found at crumb i + 1.
        crumbs << QVariantMap{{QStringLiteral("title"), nameOrUnknown(node)},
                              {QStringLiteral("directoryID"), fileID.isNull() ? QString(QLatin1String("")) : fileID},
                              {QStringLiteral("isRoot"), false}};
    }
    return crumbs;
}

// Index 0 is the root: with two path nodes, 0 to 2 are valid and 3 gives nullopt.
std::optional<QVariantMap> AFNavigationManager::breadcrumbAtIndex(qint64 index) const
{
    const QList<QVariantMap> crumbs = breadcrumbs();
    if (index < 0 || index >= crumbs.size())
        return std::nullopt;
    return crumbs.at(index);
}

void AFNavigationManager::navigateWithBreadcrumb(qint64 index)
{
    // Only the crumb's ID is passed on; an index without a crumb does nothing.
    if (const std::optional<QVariantMap> crumb = breadcrumbAtIndex(index))
        navigateToDirectory(crumb->value(QStringLiteral("directoryID")).toString());
}

// Nodes named A and B with the separator "/" give the root's name followed by "/A/B"; an empty
// path gives the root's name alone.
QString AFNavigationManager::buildPathStringWithSeparator(const QString &separator) const
{
    QStringList parts{kRootDirectoryName};
    for (const AFFileNodePtr &node : m_currentPath)
        parts << nameOrUnknown(node);
    return parts.join(separator);
}

QString AFNavigationManager::buildPathString() const { return buildPathStringWithSeparator(QStringLiteral(" > ")); }

QString AFNavigationManager::navigationBarTitle() const
{
    return m_currentDirectoryName.isNull() ? kApplicationTitle : m_currentDirectoryName;
}

QString AFNavigationManager::windowTitle() const { return QStringLiteral("%1 - Halvern").arg(buildPathString()); }

// ---- Scroll positions ----------------------------------------------------------------------------

void AFNavigationManager::saveScrollPosition(QPointF position, const QString &directoryID)
{
    if (!m_rememberScrollPosition || directoryID.isNull())
        return;
    m_scrollPositions.insert(directoryID, position);
    // One insertion adds at most one entry, so one removal makes up for it. The entry to go is
    // chosen by the string order of the IDs, not by age: of "10" and "9", "10" goes first.
    if (m_scrollPositions.size() > kMaxScrollPositions) {
        QStringList keys = m_scrollPositions.keys();
        std::sort(keys.begin(), keys.end());
        m_scrollPositions.remove(keys.first());
    }
    // The delegate is not kept alive by the manager, so it is locked for the call and skipped when
    // it is gone.
    if (const auto delegate = m_delegate.lock())
        delegate->navigationManagerDidSaveScrollPosition(*this, position, directoryID);
    saveScrollPositionsToDisk();
}

QPointF AFNavigationManager::scrollPositionForDirectory(const QString &directoryID) const
{
    // Turning remembering off hides the stored positions without dropping them.
    if (!m_rememberScrollPosition || directoryID.isNull())
        return {0, 0};
    return m_scrollPositions.value(directoryID, QPointF(0, 0));
}

// Works with remembering switched off too, unlike saving and reading.
void AFNavigationManager::clearScrollPositionForDirectory(const QString &directoryID)
{
    if (directoryID.isNull())
        return;
    m_scrollPositions.remove(directoryID);
    saveScrollPositionsToDisk();
}

void AFNavigationManager::clearAllScrollPositions()
{
    m_scrollPositions.clear();
    saveScrollPositionsToDisk();
}

// ---- State ---------------------------------------------------------------------------------------

QVariantMap AFNavigationManager::saveState() const
{
    QVariantMap positions;
    for (auto it = m_scrollPositions.cbegin(); it != m_scrollPositions.cend(); ++it)
        positions.insert(it.key(), it.value());
    // restoreState() reads these same keys, so a key renamed here must be renamed there.
    return {
        {QStringLiteral("currentDirectoryID"), m_currentDirectoryID.isNull() ? QString(QLatin1String("")) : m_currentDirectoryID},
        {QStringLiteral("currentDirectoryName"), m_currentDirectoryName.isNull() ? QString(QLatin1String("")) : m_currentDirectoryName},
        {QStringLiteral("navigationHistory"), m_history},
        {QStringLiteral("historyIndex"), m_historyIndex},
        {QStringLiteral("scrollPositions"), positions},
    };
}

// Missing keys are handled in two ways: the directory ID and name fall back to the root's, while
// the history, its index and the scroll positions keep their present values. Without a state
// nothing changes.
void AFNavigationManager::restoreState(const std::optional<QVariantMap> &state)
{
    if (!state)
        return;
    const QVariant directoryID = state->value(QStringLiteral("currentDirectoryID"));
    m_currentDirectoryID = directoryID.isValid() ? directoryID.toString() : kRootDirectoryID;
    const QVariant name = state->value(QStringLiteral("currentDirectoryName"));
    m_currentDirectoryName = name.isValid() ? name.toString() : kRootDirectoryName;
    if (state->contains(QStringLiteral("navigationHistory")))
        m_history = state->value(QStringLiteral("navigationHistory")).toStringList();
    if (state->contains(QStringLiteral("historyIndex")))
        m_historyIndex = state->value(QStringLiteral("historyIndex")).toLongLong();
    if (state->contains(QStringLiteral("scrollPositions"))) {
        // The snapshot's positions replace the present ones; they are not merged.
        m_scrollPositions.clear();
        const QVariantMap positions = state->value(QStringLiteral("scrollPositions")).toMap();
        for (auto it = positions.cbegin(); it != positions.cend(); ++it)
            m_scrollPositions.insert(it.key(), it.value().toPointF());
    }
}

void AFNavigationManager::reset()
{
    m_navigationState = AFNavigationStateIdle;
    m_currentDirectoryID = kRootDirectoryID;
    m_currentDirectoryName = kRootDirectoryName;
    m_currentPath.clear();
    clearHistory();
    // This also writes to disk, so the positions saved earlier do not outlast the reset.
    clearAllScrollPositions();
}
