/*
 * Turns a drive item into plain data for a detail panel and maps key presses to actions, without
 * touching widgets. Rows are first built from the node alone by fileRows() or folderRows(); for a
 * folder, parseFolderDetail() then reduces a service reply to a small record and
 * folderDetailUpdates() turns that into new values. Rows and updates are tied together by the row
 * title, so a title has to be changed in both places. Location text passes through locationText(),
 * locationSegments() and layoutLocation() in that order. The functions keep no state between
 * calls; size and date texts come from the caller's Formatters.
 */
#include "fileactions/core/AFDetailContent.h"

#include "net/AFFileActionReplies.h"
#include "platform/key_events.h"


#include <algorithm>

namespace AFDetailContent {

namespace {

const QString kRootName = QStringLiteral("根目录");
const QString kNone = QStringLiteral("--");
const QString kAddRemark = QStringLiteral("添加备注");

QString dateOrNone(const QDateTime &date, const Formatters &f)
{
    return date.isValid() ? f.date(date) : kNone;
}

// The rows both kinds end with: location, labels (only with label names) and remarks.
void appendTail(QList<Row> &rows, const AFFileNode &node, const QString &location)
{
    // The third field is the click action and the fourth the special value part, so the location
    // is clickable plain text while the remark is both clickable and specially shown.
    rows.append(Row{QStringLiteral("位置："), location, QStringLiteral("location"), {}});
    if (const QStringList names = labelNames(node.labelNames()); !names.isEmpty())
        rows.append(Row{QStringLiteral("标签："), names.join(QStringLiteral(", ")), {}, QStringLiteral("tags")});
    const QString remarks = node.remarks();
    // An empty remark shows a prompt to add one. folderDetailUpdates() replaces it only when the
    // reply brings a non-empty remark.
    rows.append(Row{QStringLiteral("备注："), remarks.isEmpty() ? kAddRemark : remarks, QStringLiteral("remark"), QStringLiteral("remarks")});
}

QDateTime fromSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

} // namespace

QStringList labelNames(const std::optional<QVariantList> &entries)
{
    QStringList names;
    if (!entries)
        return names;
    // The exact type is tested instead of canConvert(), since a QVariant holding a number also
    // converts to a string and would turn up as a label.
    for (const QVariant &entry : *entries) {
        if (entry.typeId() == QMetaType::QString)
            names << entry.toString();
        else if (entry.typeId() == QMetaType::QVariantMap || entry.typeId() == QMetaType::QVariantHash)
            names << entry.toMap().value(QStringLiteral("name")).toString();
    }
    return names;
}

QList<Row> fileRows(const AFFileNode &node, const QString &location, const Formatters &f)
{
    const QString extension = node.fileExtension();
    QList<Row> rows{
        {QStringLiteral("类型："), extension.isEmpty() ? QStringLiteral("未知文件") : extension, {}, {}},
        {QStringLiteral("大小："), f.size(node.fileSize()), {}, {}},
        {QStringLiteral("SHA1："), node.sha1().isEmpty() ? kNone : node.sha1(), QStringLiteral("sha1"), {}},
        {QStringLiteral("评分："), QString(), {}, QStringLiteral("rating")},
        {QStringLiteral("创建时间："), dateOrNone(node.createTime(), f), {}, {}},
    };
    appendTail(rows, node, location);
    return rows;
}

QList<Row> folderRows(const AFFileNode &node, const QString &location, const Formatters &f)
{
    // The node carries one child count, not separate ones, so both numbers are half of it, rounded
    // down. A detail record with both counts replaces this row's value.
    const qint64 half = node.childCount() / 2;
    QList<Row> rows{
        {QStringLiteral("类型："), QStringLiteral("文件夹"), {}, {}},
        {QStringLiteral("大小："), kNone, {}, {}},
        {QStringLiteral("包含："), node.childCount() < 1 ? kNone : QStringLiteral("文件夹%1，文件%2").arg(half).arg(half), {}, {}},
        {QStringLiteral("文件名称显示时长："), QString(), {}, QStringLiteral("switch")},
        {QStringLiteral("评分："), QString(), {}, QStringLiteral("rating")},
        {QStringLiteral("创建时间："), dateOrNone(node.createTime(), f), {}, {}},
        {QStringLiteral("修改时间："), dateOrNone(node.modifyTime(), f), {}, {}},
        {QStringLiteral("上次打开时间："), kNone, {}, {}},
    };
    appendTail(rows, node, location);
    return rows;
}

// Builds the list without duplicates, keeping the first place of each name. "MP4" with list icon
// "video" gives mp4, video, doc, unknow; an empty extension with "unknow" gives doc, unknow.
QStringList fileIconNames(const QString &extension, const QString &listIcon)
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    };
    add(extension.toLower());
    // Were "unknow" added here, it would come before "doc" and the generic document icon would
    // lose its turn.
    if (listIcon != QLatin1String("unknow"))
        add(listIcon);
    add(QStringLiteral("doc"));
    add(QStringLiteral("unknow"));
    return names;
}

QString locationText(const QString &currentPath)
{
    if (currentPath.isEmpty() || currentPath == QLatin1String("/"))
        return kRootName;
    if (currentPath.startsWith(QLatin1Char('/') + kRootName))
        return currentPath.mid(1);
    if (currentPath.startsWith(QLatin1Char('/'))) {
        QStringList parts = currentPath.split(QLatin1Char('/'));
        // Must come before removeAll(): the split leaves an empty first part for the leading
        // slash, and the root name takes its place. After the removal, index 0 would be a real
        // folder. "/A//B/" splits into "", A, "", B, "" and ends as "根目录/A/B".
        parts[0] = kRootName; // the leading "/" component
        parts.removeAll(QString());
        return parts.join(QLatin1Char('/'));
    }
    return currentPath;
}

QStringList locationSegments(const QString &location)
{
    if (location == kRootName)
        return {kRootName};
    if (location.contains(QLatin1Char('/')))
        return location.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return {location};
}

// Places pieces from left to right, starting a new line when one would pass the width. With text
// widths 30, 80, 80 the segments are 35, 60 and 60 wide: the first ends at 35, its separator at
// 60, the second at 120, its separator at 145. The third would reach 205, so it goes to x 0, y 20,
// and the height becomes 40.
LocationLayout layoutLocation(const QStringList &segments, const std::function<double(const QString &)> &textWidth)
{
    LocationLayout layout;
    double x = 0, y = 0;
    const auto place = [&](LocationPiece piece, double width, bool mayWrap) {
        // The comparison is strict, so a piece that ends exactly at 200 stays on its line.
        // Separators may wrap too, and one that fits stays at the end of the line when the next
        // segment moves down.
        if (mayWrap && x + width > kLocationWidth) {
            y += kLocationLineHeight;
            x = 0;
        }
        piece.frame = QRectF(x, y, width, kLocationLineHeight);
        layout.pieces.append(piece);
        x += width;
    };
    for (int i = 0; i < segments.size(); ++i) {
        // The target is the whole path up to this segment: for 根目录, A, B the middle piece leads to
        // "根目录/A".
        const QString target = segments.mid(0, i + 1).join(QLatin1Char('/'));
        const double width = std::min(textWidth(segments.at(i)) + 5, kLocationSegmentMaxWidth);
        place({segments.at(i), target, false, {}}, width, i != 0);
        if (i + 1 < segments.size())
            place({QStringLiteral(" > "), QString(), true, {}}, kLocationSeparatorWidth, true);
    }
    // y is the top of the last line, so one line is added. An empty segment list still gets the
    // height of one line.
    layout.height = y + kLocationLineHeight;
    return layout;
}

platform::Error folderDetailError(FolderDetailError code, const QString &description)
{
    // A given description wins over the code's standard text; parseFolderDetail() uses this to
    // pass on the service's own words under kRefused.
    QString text = description;
    if (text.isEmpty()) {
        switch (code) {
        case kInvalidFolderNode: text = QStringLiteral("无效的文件夹节点"); break;
        case kEmptyReply: text = QStringLiteral("响应数据为空"); break;
        case kRefused: text = QStringLiteral("获取文件夹详情失败"); break;
        case kEmptyOrMalformed: text = QStringLiteral("API返回空数据或格式错误"); break;
        case kUnsupportedFormat: text = QStringLiteral("API返回格式不支持"); break;
        }
    }
    return platform::Error(kErrorDomain, code, text);
}

// Returns either a record or an error, with the other left empty. The checks run from the outside
// in: body present, JSON readable, an object found, then "file_id" in it. Only an object that
// passes them all is copied into the record.
FolderDetail parseFolderDetail(const std::optional<QByteArray> &body)
{
    // A missing body is the kEmptyReply case. A body that is present but empty goes on to
    // parseJSON().
    if (!body)
        return {{}, folderDetailError(kEmptyReply)};
    const AFFileActionReplies::Outcome parsed = AFFileActionReplies::parseJSON(*body);
    if (parsed.error)
        return {{}, parsed.error};
    QVariantMap object;
    if (parsed.result.typeId() == QMetaType::QVariantList) {
        const QVariantList array = parsed.result.toList();
        if (array.isEmpty() || array.first().typeId() != QMetaType::QVariantMap)
            return {{}, folderDetailError(kEmptyOrMalformed)};
        object = array.first().toMap();
    } else if (parsed.result.typeId() == QMetaType::QVariantMap) {
        object = parsed.result.toMap();
    } else {
        return {{}, folderDetailError(kUnsupportedFormat)};
    }
    // The presence of "file_id" marks a detail reply; its value is not looked at. An object
    // without it counts as a refusal, explained by "error" or, if that has no text, by "msg".
    if (!object.contains(QStringLiteral("file_id"))) {
        for (const char *field : {"error", "msg"}) {
            const QString text = object.value(QLatin1String(field)).toString();
            if (!text.isEmpty())
                return {{}, folderDetailError(kRefused, text)};
        }
        return {{}, folderDetailError(kRefused)};
    }
    QVariantMap record;
    // Absent fields stay absent instead of becoming 0 or "", because folderDetailUpdates() uses
    // contains() to decide which rows to leave alone.
    const auto copy = [&](const char *from, const char *to) {
        if (object.contains(QLatin1String(from)))
            record.insert(QLatin1String(to), object.value(QLatin1String(from)));
    };
    copy("folder_count", "dir_cnt");
    // "count" covers files and folders together, so the files are the difference: count 12 with
    // folder_count 5 gives file_cnt 7. Without both fields no file count is stored, and the row
    // "包含：" gets no update.
    if (object.contains(QStringLiteral("count")) && object.contains(QStringLiteral("folder_count")))
        record.insert(QStringLiteral("file_cnt"), object.value(QStringLiteral("count")).toLongLong()
                                                      - object.value(QStringLiteral("folder_count")).toLongLong());
    copy("og_size", "size");
    copy("ptime", "ctime");
    copy("utime", "utime");
    copy("open_time", "open_time");
    copy("remark", "remark");
    return {record, std::nullopt};
}

// Yields changes only; a row without an update keeps the value it had from folderRows(). The
// titles must match that function's titles character for character.
QList<Update> folderDetailUpdates(const QVariantMap &record, const Formatters &f)
{
    QList<Update> updates;
    if (record.contains(QStringLiteral("size")))
        updates.append(Update{QStringLiteral("大小："), f.size(record.value(QStringLiteral("size")).toLongLong())});
    if (record.contains(QStringLiteral("dir_cnt")) && record.contains(QStringLiteral("file_cnt")))
        updates.append(Update{QStringLiteral("包含："), QStringLiteral("文件夹%1，文件%2")
                                                       .arg(record.value(QStringLiteral("dir_cnt")).toLongLong())
                                                       .arg(record.value(QStringLiteral("file_cnt")).toLongLong())});
    for (const auto &[key, title] : {std::pair{"ctime", "创建时间："}, std::pair{"utime", "修改时间："}}) {
        const QString name = QLatin1String(key);
        // Times below 1 are taken as not set and leave the row as it is, so no date at the 1970
        // epoch appears.
        if (record.contains(name) && record.value(name).toLongLong() >= 1)
            updates.append(Update{QString::fromUtf8(title), f.date(fromSeconds(record.value(name).toLongLong()))});
    }
    // Unlike the other fields, this one yields an update in every case: a missing or zero time
    // reads as 0 and gives "--".
    const qint64 opened = record.value(QStringLiteral("open_time")).toLongLong();
    updates.append(Update{QStringLiteral("上次打开时间："), opened > 0 ? f.date(fromSeconds(opened)) : kNone});
    const QVariant remark = record.value(QStringLiteral("remark"));
    if (remark.typeId() == QMetaType::QString && !remark.toString().isEmpty())
        updates.append(Update{QStringLiteral("备注："), remark.toString(), true});
    return updates;
}

} // namespace AFDetailContent

namespace AFDetailKeys {

// Letters and both delete keys act only together with Command; alone they are passed on, so plain
// typing does not trigger them. Return works without Command but needs a row that exists: with
// rowCount 3, rows 0 to 2 rename, while -1 and 3 pass on.
Action actionForKey(quint16 keyCode, quint64 modifierFlags, qint64 selectedRow, qint64 rowCount)
{
    constexpr quint16 kO = 31, kC = 8, kX = 7, kV = 9, kI = 34;
    const bool command = modifierFlags & platform::EventModifierFlagCommand;
    switch (keyCode) {
    case kO: return command ? Action::Open : Action::PassOn;
    case platform::kVK_Delete:
    case platform::kVK_ForwardDelete: return command ? Action::Delete : Action::PassOn;
    case kC: return command ? Action::Copy : Action::PassOn;
    case kX: return command ? Action::Cut : Action::PassOn;
    case kV: return command ? Action::Paste : Action::PassOn;
    case kI: return command ? Action::ToggleDetailPanel : Action::PassOn;
    case platform::kVK_Return: return selectedRow >= 0 && selectedRow < rowCount ? Action::Rename : Action::PassOn;
    default: return Action::PassOn;
    }
}

} // namespace AFDetailKeys
