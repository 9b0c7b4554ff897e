/*
 * Turns the service's task list into data the table can show, without any widget code. parseReply
 * checks the JSON and wraps each task in a TaskRow, filterByTab picks rows by status alone, and
 * records() asks the rows it is given for their records, which rowRecord builds on first use.
 * Those records are the common ground: progressLook, viewTarget, chooseIcon and deletionForm read
 * their keys, so renaming one in rowRecord means changing its readers too.
 */
#include "transferpages/AFCloudDownloadRecords.h"

#include "model/AFFileNode.h"
#include "platform/percent_encoding.h"
#include "transferpages/AFListTextHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace AFCloudDownloadRecords {

namespace {

// Compared with the record's file_icon as it stands, so the match is case-sensitive.
const QStringList kVideoIcons = {QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mov"),
                                 QStringLiteral("wmv")};

// Treats a key holding JSON null like a missing one. Callers rely on this to reach their fallback
// in both cases.
bool present(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

QVariant valueOr(const QVariantMap &map, const QString &key, const QVariant &fallback)
{
    return present(map, key) ? map.value(key) : fallback;
}

// A status as the service's 32-bit integer.
qint32 statusValue(const QVariant &status)
{
    // Narrowing makes an unsigned reading of a negative code match its case: 4294967295 becomes -1
    // and 4294966300 becomes -996.
    return qint32(status.toLongLong());
}

IconChoice namedIcon(const QString &name)
{
    return {IconChoice::Source::Icon, name, {}};
}

IconChoice systemFolder()
{
    return {IconChoice::Source::SystemFolder, {}, {}};
}

} // namespace

QString formatTaskStatus(const QVariant &status, const QVariant &percentDone)
{
    if (!status.isValid() || status.isNull())
        return QStringLiteral("未知状态");
    switch (statusValue(status)) {
    case 0: return QStringLiteral("等待下载");
    case 1: {
        // The figure is added once it is above zero, rounded to a whole number: 45.6 gives 46,
        // while 0 or a missing percent leaves the bare text.
        const double percent = percentDone.toDouble();
        return percent > 0 ? QStringLiteral("下载中 %1%").arg(percent, 0, 'f', 0) : QStringLiteral("下载中");
    }
    case 2: return QStringLiteral("下载成功");
    case -1: return QStringLiteral("下载失败");
    case -996: return QStringLiteral("文件违规");
    default: return QStringLiteral("未知状态");
    }
}

// Gives the word stored as progressStatus, which progressLook compares literally. A word changed
// here has to be changed there as well.
QString mapTaskStatusToLocal(const QVariant &status)
{
    if (!status.isValid() || status.isNull())
        return QStringLiteral("unknown");
    switch (statusValue(status)) {
    case 0: return QStringLiteral("waiting");
    case 1: return QStringLiteral("downloading");
    case 2: return QStringLiteral("completed");
    case -1:
    case -996: return QStringLiteral("failed");
    default: return QStringLiteral("unknown");
    }
}

// Takes the plain number so that filterByTab can decide without building a record. A tab it
// doesn't know shows nothing.
bool tabShowsStatus(qint64 tab, qint64 status)
{
    switch (tab) {
    case TabDownloading: return status == 0 || status == 1 || status == 3;
    case TabFailed: return status == -1;
    case TabCompleted: return status == 2;
    default: return false;
    }
}

// Held through a shared pointer, so copies of a TaskRow, such as those filterByTab returns, share
// one task and one built record.
struct TaskRow::Data {
    QJsonObject task;
    // Passed to rowRecord as its "now". The time text thus refers to when the reply was read,
    // however late the record is built.
    QDateTime readAt;
    qint64 status = 0;
    // Empty until record() is first called.
    std::optional<QVariantMap> record;
};

TaskRow::TaskRow(const QJsonObject &task, const QDateTime &readAt) : d(std::make_shared<Data>())
{
    d->task = task;
    d->readAt = readAt;
    // As the row record stores it: the value read as a number, 0 for none.
    const auto status = task.constFind(QLatin1String("status"));
    // Read at once, unlike the rest of the task, because filtering needs it for each row. Going
    // through a variant lets a status sent as the string "2" count as 2.
    if (status != task.constEnd() && !status->isNull() && !status->isUndefined())
        d->status = status->toVariant().toLongLong();
}

qint64 TaskRow::status() const
{
    return d ? d->status : 0;
}

// Builds the record on the first call and returns the stored one afterwards. Although const, it
// writes to the shared Data. The reference lasts as long as some copy of the row does; a row
// without data returns a static empty map.
const QVariantMap &TaskRow::record() const
{
    static const QVariantMap none;
    if (!d)
        return none;
    if (!d->record)
        d->record = rowRecord(d->task.toVariantMap(), d->readAt);
    return *d->record;
}

TaskRows filterByTab(const TaskRows &rows, qint64 tab)
{
    TaskRows kept;
    for (const TaskRow &row : rows)
        if (tabShowsStatus(tab, row.status()))
            kept << row;
    return kept;
}

// Forces the conversion of each row given, so filtering first saves building records for rows that
// no tab will show.
QVariantList records(const TaskRows &rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const TaskRow &row : rows)
        out << row.record();
    return out;
}

QString pathExtension(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Rejects no dot, a leading dot and a trailing dot alike: "README", ".profile" and "name."
    // have no extension, while "a/b.tar.GZ" gives "gz".
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1).toLower();
}

// Flattens a raw task into the keys the table and its actions read. Formatted texts and raw values
// sit side by side: "addTime" and "size" are for display, "add_time" and "sizeValue" keep what the
// service sent.
QVariantMap rowRecord(const QVariantMap &task, const QDateTime &now)
{
    QVariantMap row;
    const QString fileName = present(task, QStringLiteral("name")) ? task.value(QStringLiteral("name")).toString()
                                                                  : QStringLiteral("未知文件");
    row.insert(QStringLiteral("fileName"), fileName);
    row.insert(QStringLiteral("addTime"), AFListTextHelpers::formatTimestamp(valueOr(task, QStringLiteral("add_time"), {}), now));
    row.insert(QStringLiteral("size"), AFListTextHelpers::formatFileSizeFromNumber(valueOr(task, QStringLiteral("size"), {})));
    const QVariant status = valueOr(task, QStringLiteral("status"), {});
    const QVariant percent = valueOr(task, QStringLiteral("percentDone"), {});
    row.insert(QStringLiteral("progress"), formatTaskStatus(status, percent));
    row.insert(QStringLiteral("progressStatus"), mapTaskStatusToLocal(status));
    row.insert(QStringLiteral("selected"), false);
    // The category decides when the service sends one, with 0 meaning a folder. Otherwise the name
    // does: "Season 1" has no extension and counts as a folder, "clip.mp4" as a file.
    const bool isDirectory = present(task, QStringLiteral("file_category"))
                                 ? task.value(QStringLiteral("file_category")).toLongLong() == 0
                                 : pathExtension(fileName).isEmpty();
    row.insert(QStringLiteral("isDirectory"), isDirectory);
    const QString extension = isDirectory ? QStringLiteral("folder") : pathExtension(fileName);
    row.insert(QStringLiteral("fileExtension"), extension);
    row.insert(QStringLiteral("fileType"), isDirectory ? qint64(1) : AFFileNode::fileTypeForExtension(extension));
    for (const char *key : {"info_hash", "file_id", "wp_path_id", "url"})
        row.insert(QLatin1String(key), valueOr(task, QLatin1String(key), QString()).toString());
    row.insert(QStringLiteral("status"), present(task, QStringLiteral("status")) ? status : QVariant(qint64(0)));
    row.insert(QStringLiteral("add_time"), valueOr(task, QStringLiteral("add_time"), QString()));
    QString pickcode = QStringLiteral("");
    // Each key found overwrites the one before, so pick_code beats pickcode, which beats pc.
    // Reordering the list changes which one is used.
    for (const char *key : {"pc", "pickcode", "pick_code"}) // the first present wins: read last
        if (present(task, QLatin1String(key)))
            pickcode = task.value(QLatin1String(key)).toString();
    row.insert(QStringLiteral("pickcode"), pickcode);
    row.insert(QStringLiteral("sha1"), valueOr(task, QStringLiteral("sha1"), valueOr(task, QStringLiteral("sha"), QString())).toString());
    // These are copied when present and otherwise left out, so a reader can tell a missing value
    // from a zero. "size" is renamed because that key already holds the formatted text.
    for (const char *key : {"size", "name", "file_icon", "file_classify", "def2", "play_long", "percentDone"}) {
        if (!present(task, QLatin1String(key)))
            continue;
        row.insert(QLatin1String(key) == QLatin1String("size") ? QStringLiteral("sizeValue") : QString::fromLatin1(key),
                   task.value(QLatin1String(key)));
    }
    return row;
}

qint64 pageCount(qint64 count, const QVariant &pageRow)
{
    qint64 rows = pageRow.isValid() && !pageRow.isNull() ? pageRow.toLongLong() : kDefaultPageRow;
    if (rows <= 0)
        rows = kDefaultPageRow; // a page of no rows would divide by nothing
    // Division rounded up: 41 tasks at 20 a page give (41 + 19) / 20 = 3. An empty list still
    // counts as one page.
    const qint64 pages = (count + rows - 1) / rows;
    return pages == 0 ? 1 : pages;
}

// Returns nothing when the data isn't a JSON object or its state isn't the boolean true; a state
// of 1 or "true" is refused too. A reply without a count leaves the totals as Reply sets them.
std::optional<Reply> parseReply(const QByteArray &data, const QDateTime &now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("state")) != QJsonValue(true))
        return std::nullopt;
    Reply reply;
    if (object.contains(QStringLiteral("count")) && !object.value(QStringLiteral("count")).isNull()) {
        const qint64 count = object.value(QStringLiteral("count")).toVariant().toLongLong();
        reply.totalCount = count;
        reply.totalPages = pageCount(count, object.value(QStringLiteral("page_row")).toVariant());
    }
    const QJsonValue tasks = object.value(QStringLiteral("tasks"));
    // An accepted reply without a task list is still a reply: the caller gets the totals, not a
    // failure.
    if (!tasks.isArray())
        return reply;
    const QJsonArray list = tasks.toArray();
    TaskRows rows;
    rows.reserve(list.size());
    for (const QJsonValue &task : list) {
        if (!task.isObject())
            continue;
        const QJsonObject object = task.toObject();
        // Keeps the first task that has any content, in raw form, since the row record doesn't
        // carry all its keys.
        if (reply.firstTask.isEmpty())
            reply.firstTask = object.toVariantMap();
        rows << TaskRow(object, now);
    }
    reply.rows = rows;
    return reply;
}

// Writes one hash field per record, then the flag. The index is the record's position, so a
// skipped record leaves a gap: with the second of three lacking a hash, the keys are hash[0] and
// hash[2]. Each pair brings its own '&', so the flag follows directly. If no record has a hash,
// the result equals clearForm's.
QByteArray deletionForm(const QVariantList &records, bool alsoDeleteFiles)
{
    QByteArray form;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString hash = records.at(i).toMap().value(QStringLiteral("info_hash")).toString();
        if (hash.isEmpty())
            continue;
        form += "hash[" + QByteArray::number(i) + "]=" + platform::percentEncode(hash) + '&';
    }
    return form + clearForm(alsoDeleteFiles);
}

QByteArray clearForm(bool alsoDeleteFiles)
{
    return alsoDeleteFiles ? QByteArrayLiteral("flag=1") : QByteArrayLiteral("flag=0");
}

ProgressLook progressLook(const QVariantMap &record)
{
    ProgressLook look;
    const QString word = record.value(QStringLiteral("progressStatus")).toString();
    if (word == QLatin1String("downloading")) {
        look.showsBar = true;
        // Clamped because the cell uses it as a share of the track's width.
        look.percent = std::clamp(record.value(QStringLiteral("percentDone")).toDouble(), 0.0, 100.0);
        look.text = QStringLiteral("下载中 %1%").arg(record.value(QStringLiteral("percentDone")).toDouble(), 0, 'f', 0);
        return look;
    }
    if (word == QLatin1String("completed"))
        return {false, 0, QStringLiteral("下载成功"), QStringLiteral("status_success"), Tone::Green};
    if (word == QLatin1String("failed"))
        return {false, 0, QStringLiteral("下载失败"), QStringLiteral("status_error"), Tone::Red};
    if (word == QLatin1String("paused"))
        return {false, 0, QStringLiteral("已暂停"), QStringLiteral("status_warning"), Tone::Orange};
    // Takes "waiting" and any word not handled above, including "unknown" and an empty one, so a
    // cell always has an icon and a text.
    return {false, 0, QStringLiteral("等待下载"), QStringLiteral("status_wait"), Tone::Secondary};
}

// The order is the order on screen, left to right. Copy and Delete close the list for each status,
// so a row is never without buttons.
QList<RowButton> actionButtons(qint64 status)
{
    QList<RowButton> buttons;
    if (status == 2)
        buttons << RowButton::Open << RowButton::View;
    if (status == -1)
        buttons << RowButton::Retry;
    return buttons << RowButton::Copy << RowButton::Delete;
}

QString buttonTitle(RowButton button)
{
    switch (button) {
    case RowButton::Open: return QString();
    case RowButton::View: return QStringLiteral("查看");
    case RowButton::Retry: return QStringLiteral("重试");
    case RowButton::Copy: return QStringLiteral("复制");
    case RowButton::Delete: return QStringLiteral("删除");
    }
    return QString();
}

// Pairs a folder with a file in it. A directory is its own folder and has no file; a file gives
// its wp_path_id and its own id. An empty folder id becomes "0".
ViewTarget viewTarget(const QVariantMap &record)
{
    const bool isDirectory = record.value(QStringLiteral("isDirectory")).toBool();
    const QString fileID = record.value(QStringLiteral("file_id")).toString();
    QString folder = isDirectory ? fileID : record.value(QStringLiteral("wp_path_id")).toString();
    if (folder.isEmpty())
        folder = QStringLiteral("0");
    return {folder, isDirectory ? QString() : fileID};
}

// Tries the sources from most to least specific and returns the first that works. Names go through
// `has` before they are returned, so a named icon is one the lookup has confirmed. Callbacks may
// be left empty; their step then finds nothing.
IconChoice chooseIcon(const QVariantMap &record, const IconLookup &lookup)
{
    const bool isDirectory = record.value(QStringLiteral("isDirectory")).toBool();
    QString name = record.value(QStringLiteral("name")).toString();
    if (!present(record, QStringLiteral("name")))
        name = record.value(QStringLiteral("fileName")).toString();
    const QString fileIcon = record.value(QStringLiteral("file_icon")).toString();
    const QString classify = record.value(QStringLiteral("file_classify")).toString();
    const bool hasCategory = present(record, QStringLiteral("file_category"));
    const qint64 category = record.value(QStringLiteral("file_category")).toLongLong();
    const qint64 fvs = record.value(QStringLiteral("fvs")).toLongLong();
    const bool isVideo = classify == QLatin1String("AVI") || kVideoIcons.contains(fileIcon);
    const auto has = [&lookup](const QString &icon) { return !icon.isEmpty() && lookup.hasIcon && lookup.hasIcon(icon); };

    if (hasCategory && category == 2)
        return has(QStringLiteral("multiple_files")) ? namedIcon(QStringLiteral("multiple_files")) : systemFolder();
    if (isDirectory || (hasCategory && category == 0) || fileIcon == QLatin1String("folder")) {
        // A folder ends here in either case: without a matching drawing it becomes the system
        // folder and never reaches the file rules below.
        const QString icon = fvs == 1 ? QStringLiteral("folder_familyshare")
                                      : (lookup.folderIconName ? lookup.folderIconName(name) : QString());
        return has(icon) ? namedIcon(icon) : systemFolder();
    }
    // If the shared video drawing is missing, a video goes on to its own file_icon and then to its
    // extension.
    if (isVideo && has(QStringLiteral("other_video")))
        return namedIcon(QStringLiteral("other_video"));
    if (has(fileIcon))
        return namedIcon(fileIcon);
    const QString extension = pathExtension(name);
    if (!extension.isEmpty() && lookup.extensionIconName) {
        const QString icon = lookup.extensionIconName(extension);
        if (has(icon))
            return namedIcon(icon);
    }
    return {IconChoice::Source::Extension, {}, extension};
}

// Looks for the words anywhere in the lowercased name, highest quality first, and returns nothing
// when none is found. The order matters because "fhd" contains "hd": "Film.FHD.mkv" must meet the
// 1080p test before the 720p one, or it would come out as "high".
std::optional<QString> parseVideoQualityFromFileName(const QString &name)
{
    const QString lower = name.toLower();
    const auto containsAny = [&lower](std::initializer_list<const char *> words) {
        for (const char *word : words)
            if (lower.contains(QString::fromUtf8(word)))
                return true;
        return false;
    };
    if (containsAny({"4k", "2160p"}))
        return QStringLiteral("4k");
    if (containsAny({"1080p", "fhd"}))
        return QStringLiteral("1080p");
    if (containsAny({"720p", "hd"}))
        return QStringLiteral("high");
    if (containsAny({"480p", "sd"}))
        return QStringLiteral("standard");
    if (containsAny({"原画", "原版"}))
        return QStringLiteral("original");
    return std::nullopt;
}

} // namespace AFCloudDownloadRecords
