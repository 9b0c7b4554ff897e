// The navigation manager's two files under the application-support folder:
//   navigation_history.plist  {"history": [identifier, ...], "index": integer}
//   scroll_positions.plist    {identifier: [x, y], ...}   (two reals per point)
// Binary property lists, replaced atomically. A missing file is no error; one that does not read
// is logged and leaves the state as it was.
#include "ui/core/AFNavigationManager.h"

#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "ui/core/AFNavigationLogging_p.h"

#include <QFile>

// Defined once here; the move code in AFNavigationManager.cpp logs through the same category.
Q_LOGGING_CATEGORY(lcNavigation, "halvern.ui.navigation")

namespace {

// Saving and loading share these keys. A dictionary without one of them loads without a failure
// and leaves that member unchanged.
const QString kHistoryKey = QStringLiteral("history");
const QString kIndexKey = QStringLiteral("index");
// Larger files than this are not state this manager wrote.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

QString fileInSupportFolder(const QString &name)
{
    // applicationSupportDirectory() creates the folder (with its parents) on every call.
    QString folder = platform::applicationSupportDirectory();
    // An empty answer falls back to a path put together from the base folder, so callers still get
    // a file path.
    if (folder.isEmpty())
        folder = platform::applicationSupportBaseDirectory() + QLatin1Char('/') + platform::kApplicationFolderName;
    return folder + QLatin1Char('/') + name;
}

// The format takes the reason as %1. A value that cannot be serialized returns before the write,
// so the existing file stays as it was.
void writeProperties(const QString &path, const QVariant &value, const char *failureFormat)
{
    const std::optional<QByteArray> data = platform::dataFromPropertyList(value, platform::PropertyListFormat::Binary);
    if (!data) {
        qCWarning(lcNavigation).noquote() << QString::fromUtf8(failureFormat).arg(QStringLiteral("无法序列化"));
        return;
    }
    platform::writeFileAtomically(path, *data);
}

// The file's dictionary; std::nullopt with `failure` set when it exists and does not read; an
// empty optional with no failure when it is missing.
std::optional<QVariantMap> readProperties(const QString &path, QString *failure)
{
    if (!QFile::exists(path))
        return std::nullopt;
    platform::OptionalError error;
    const std::optional<QByteArray> data = platform::readWholeFile(path, &error, kMaxFileSize);
    if (!data) {
        *failure = error ? error->localizedDescription : QStringLiteral("无法读取文件");
        return std::nullopt;
    }
    const std::optional<QVariant> value = platform::propertyListFromData(*data);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        *failure = QStringLiteral("文件格式无效");
        return std::nullopt;
    }
    return value->toMap();
}

// One entry that is not text refuses the whole list, since skipping it would shift the later
// entries under the saved index. An empty list is valid and differs from std::nullopt.
std::optional<QStringList> identifiers(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        list << entry.toString();
    }
    return list;
}

std::optional<QPointF> pointFromValue(const QVariant &value)
{
    const QVariantList pair = value.toList();
    if (value.typeId() != QMetaType::QVariantList || pair.size() != 2)
        return std::nullopt;
    for (const QVariant &coordinate : pair) {
        if (coordinate.typeId() != QMetaType::Double && coordinate.typeId() != QMetaType::LongLong)
            return std::nullopt;
    }
    return QPointF(pair.at(0).toDouble(), pair.at(1).toDouble());
}

} // namespace

QString AFNavigationManager::historyFilePath() { return fileInSupportFolder(QStringLiteral("navigation_history.plist")); }

QString AFNavigationManager::scrollPositionsFilePath() { return fileInSupportFolder(QStringLiteral("scroll_positions.plist")); }

void AFNavigationManager::saveHistoryToDisk()
{
    QVariantList history;
    for (const QString &directoryID : m_history)
        history << directoryID;
    // The index is a qint64 and so goes in as LongLong, the type loading insists on. List and
    // index share one file so that they are replaced together.
    writeProperties(historyFilePath(), QVariantMap{{kHistoryKey, history}, {kIndexKey, m_historyIndex}},
                    "[导航] 保存历史记录失败: %1");
}

// Called from the constructor. List and index are both checked before either is assigned, so a bad
// index also keeps a good list from being taken over.
void AFNavigationManager::loadHistoryFromDisk()
{
    QString failure;
    const std::optional<QVariantMap> saved = readProperties(historyFilePath(), &failure);
    std::optional<QStringList> history;
    if (saved && saved->contains(kHistoryKey)) {
        history = identifiers(saved->value(kHistoryKey));
        if (!history)
            failure = QStringLiteral("history 不是文本数组");
    }
    // An absent index stays an invalid QVariant, which passes the type check below and leaves
    // m_historyIndex at its earlier value.
    const QVariant index = saved ? saved->value(kIndexKey) : QVariant();
    if (index.isValid() && index.typeId() != QMetaType::LongLong)
        failure = QStringLiteral("index 不是整数");
    if (!failure.isEmpty()) {
        qCWarning(lcNavigation).noquote() << QStringLiteral("[导航] 加载历史记录失败: %1").arg(failure);
        return;
    }
    if (history)
        m_history = *history;
    if (index.isValid())
        m_historyIndex = index.toLongLong();
}

void AFNavigationManager::saveScrollPositionsToDisk()
{
    QVariantMap positions;
    // A point becomes a list of two reals, x before y, the shape and order pointFromValue expects.
    for (auto it = m_scrollPositions.cbegin(); it != m_scrollPositions.cend(); ++it)
        positions.insert(it.key(), QVariantList{it.value().x(), it.value().y()});
    writeProperties(scrollPositionsFilePath(), positions, "[导航] 保存滚动位置失败: %1");
}

void AFNavigationManager::loadScrollPositionsFromDisk()
{
    QString failure;
    const std::optional<QVariantMap> saved = readProperties(scrollPositionsFilePath(), &failure);
    // Collected apart from m_scrollPositions, so a bad entry halfway through leaves the member
    // untouched. The loop stops at the first such entry, and the warning names it.
    QHash<QString, QPointF> positions;
    if (saved) {
        for (auto it = saved->cbegin(); it != saved->cend() && failure.isEmpty(); ++it) {
            if (const std::optional<QPointF> point = pointFromValue(it.value()))
                positions.insert(it.key(), *point);
            else
                failure = QStringLiteral("%1 的位置不是两个数").arg(it.key());
        }
    }
    if (!failure.isEmpty()) {
        qCWarning(lcNavigation).noquote() << QStringLiteral("[导航] 加载滚动位置失败: %1").arg(failure);
        return;
    }
    // Replaces the table instead of merging into it: an empty dictionary clears it, while a
    // missing file keeps it.
    if (saved)
        m_scrollPositions = positions;
}
