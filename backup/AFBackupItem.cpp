/*
 * Turns a backup item's raw values into what a list can show and decides when its kind is due
 * again. Title and symbol come from one table indexed by type code, with fallbacks for codes
 * outside it, and are copied into the item at construction. Size, date and due check are computed
 * from the current fields at each call.
 */
#include "backup/AFBackupItem.h"

#include <QUuid>

namespace {

struct Kind {
    const char *title;
    const char *iconName;
};

// By type code.
const Kind kKinds[] = {
    {"通讯录", "person.2.circle.fill"},
    {"相册", "photo.circle.fill"},
    {"微信", "message.circle.fill"},
    {"QQ", "bubble.left.and.bubble.right.fill"},
    {"文档", "doc.circle.fill"},
    {"音乐", "music.note.list"},
    {"视频", "video.circle.fill"},
    {"自定义", "folder.circle.fill"},
};

const Kind *kindOf(qint64 type)
{
    // The cast lets one comparison reject both ends: -1 becomes 18446744073709551615, and 8 is not
    // below the 8 rows.
    return quint64(type) < std::size(kKinds) ? &kKinds[type] : nullptr;
}

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr qint64 kBackupDueAfterMilliseconds = 604800LL * 1000;

} // namespace

// Only contacts start selected. A later setType leaves title, symbol and selection as they were
// set here.
AFBackupItem::AFBackupItem(qint64 type)
    : m_itemID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), m_title(titleForType(type)),
      m_iconName(iconNameForType(type)), m_selected(type == AFBackupTypeContacts), m_type(type)
{
}

QString AFBackupItem::titleForType(qint64 type)
{
    const Kind *kind = kindOf(type);
    return kind ? QString::fromUtf8(kind->title) : QStringLiteral("未知");
}

QString AFBackupItem::iconNameForType(qint64 type)
{
    const Kind *kind = kindOf(type);
    return kind ? QString::fromLatin1(kind->iconName) : QStringLiteral("questionmark.circle");
}

QString AFBackupItem::formattedSize() const
{
    if (!m_totalSize)
        return QStringLiteral("--");
    // The raw byte count picks the unit: 1023 gives "1023 B", 1024 gives "1.0 KB" and 1536 gives
    // "1.5 KB".
    const double v = double(*m_totalSize);
    if (v < kKiB)
        return QString::asprintf("%.0f B", v);
    if (v < kMiB)
        return QString::asprintf("%.1f KB", v / kKiB);
    if (v < kGiB)
        return QString::asprintf("%.1f MB", v / kMiB);
    return QString::asprintf("%.2f GB", v / kGiB);
}

QString AFBackupItem::formattedLastBackupDate() const
{
    if (!m_lastBackupDate.isValid())
        return QStringLiteral("从未备份");
    return m_lastBackupDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool AFBackupItem::needsBackup() const { return needsBackup(QDateTime::currentDateTimeUtc()); }

bool AFBackupItem::needsBackup(const QDateTime &now) const
{
    if (!m_lastBackupDate.isValid())
        return true;
    // Exactly 604,800,000 ms is not yet due; one more is. A last backup later than `now` gives a
    // negative span, so it is not due either.
    return m_lastBackupDate.msecsTo(now) > kBackupDueAfterMilliseconds;
}
