/*
 * Converts folder listings to and from the variant tree of a keyed archive, storing each record as
 * a shared Codable pointer and recovering it by a downcast.
 */
#include "model/AFFileNodeArchive.h"

QStringList AFFileListArchiveClasses()
{
    AFFileNode::registerCodableClass();
    return {QStringLiteral("NSDictionary"), QStringLiteral("NSArray"), QStringLiteral("NSString"),
            QStringLiteral("NSNumber"),     QStringLiteral("NSDate"),  AFFileNode::archiveClassName()};
}

QVariantMap AFArchivableFileLists(const AFFileListMap &lists, const QStringList &onlyKeys)
{
    QVariantMap map;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        if (!onlyKeys.isEmpty() && !onlyKeys.contains(it.key()))
            continue;
        QVariantList items;
        items.reserve(it.value().size());
        for (const auto &node : it.value()) {
            // Shares the record instead of copying it, so a change made before encoding reaches
            // the archive.
            if (node)
                items << QVariant::fromValue(platform::CodablePtr(node));
        }
        // A folder without records still gets its key, so it reads back as an empty listing, not a
        // missing one.
        map.insert(it.key(), items);
    }
    return map;
}

std::optional<AFFileListMap> AFFileListsFromArchivedValue(const QVariant &root)
{
    if (root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    AFFileListMap lists;
    const QVariantMap map = root.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        AFFileNodeList list;
        // A value that is no list leaves its folder with an empty list.
        for (const QVariant &item : it.value().toList()) {
            if (auto node = std::dynamic_pointer_cast<AFFileNode>(item.value<platform::CodablePtr>()))
                list << node;
        }
        lists.insert(it.key(), list);
    }
    return lists;
}
