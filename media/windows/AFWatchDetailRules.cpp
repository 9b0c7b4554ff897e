/*
 * Turns the service's loosely typed records and JSON replies into the texts, entries and addresses
 * the watch detail page shows. Everything is a free function that keeps nothing from call to call,
 * so there is no required order. A few helpers decide what counts as a value: a null is as good as
 * a missing key, and a number can stand in for a text. The reply readers parse the body, check
 * "state" and reshape "data" into entries with long key names such as "file_name" and "pick_code".
 * The entry functions and the node builder read those entries later, falling back to the service's
 * short keys.
 */
#include "media/windows/AFWatchDetailRules.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace AFWatchDetailRules {

namespace {

const QString kUnknownTitle = QStringLiteral("未知标题");
const QString kDescriptionPlaceholder = QStringLiteral("点击封面即可播放");
const QString kUnknownError = QStringLiteral("未知错误");
const QString kSeparator = QStringLiteral("  |  ");

// A key sent as JSON null is treated like a missing one. An empty text still counts as present,
// which matters wherever a second key is tried only when the first is absent.
bool present(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

// A number of the reply; a boolean is not one here.
bool isNumber(const QVariant &v)
{
    return v.typeId() != QMetaType::Bool && AFReplyValue::isNumber(v);
}

// A text as it stands, a number's decimal text; nothing for any other kind.
std::optional<QString> textOf(const QVariantMap &map, const QString &key)
{
    if (!present(map, key))
        return std::nullopt;
    const QVariant v = map.value(key);
    // An empty text comes back as a value, not as nullopt, so a caller's value_or default does not
    // replace it. Callers that mind test isEmpty themselves.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumber(v))
        return AFReplyValue::textValue(v);
    return std::nullopt;
}

// A number, or a text that holds one; nothing for any other kind.
std::optional<qint64> integerOf(const QVariantMap &map, const QString &key)
{
    if (!present(map, key))
        return std::nullopt;
    const QVariant v = map.value(key);
    // The optional keeps "no number here" apart from a real 0. openingMetaLine and detailSheet
    // rely on that to show a 0 that was really sent.
    if (isNumber(v) || (v.typeId() == QMetaType::QString && AFReplyValue::doubleValue(v)))
        return AFReplyValue::integerValue(v);
    return std::nullopt;
}

// The first key that gives a text; "then" keys are read only when the first is absent.
std::optional<QString> textThen(const QVariantMap &map, const QString &first, const QString &second)
{
    // Presence decides, not readability: with "title" holding true and "n" holding "a" the result
    // is nullopt, because "title" is there but is no text. A null "title" does fall through to
    // "n".
    if (present(map, first))
        return textOf(map, first);
    return textOf(map, second);
}

// The day is that of the machine's local time zone, so the same second can give different dates on
// two machines. 0 is 1970-01-01 in UTC.
QString localDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd"));
}

// Hours appear from 3600 seconds on and the leading field is not padded: 65 gives "1:05", 3599
// gives "59:59" and 3725 gives "1:02:05".
QString clock(qint64 seconds)
{
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg((seconds % 3600) / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Callers pass raw values and a path without a query. The escaping happens here, once, so a value
// escaped beforehand would be escaped twice.
QString address(const QString &path, const platform::QueryItems &query)
{
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, path + QLatin1Char('?') + QString::fromLatin1(platform::formEncode(query)));
}

// parseError must point to a string. It is written only on failure, so a caller can pass the field
// of its reply directly.
std::optional<QJsonObject> object(const QByteArray &body, QString *parseError)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *parseError = error.errorString();
        return std::nullopt;
    }
    // A top-level array is valid JSON and the parser reports no error for it, but it has no keys
    // to read. It therefore needs its own test and message.
    if (!document.isObject()) {
        *parseError = QStringLiteral("不是 JSON 对象");
        return std::nullopt;
    }
    return document.object();
}

// A missing or null "state", or one holding an array or object, counts as false, so such a reply
// is taken as refused.
bool stateIsTrue(const QJsonObject &reply)
{
    const QJsonValue state = reply.value(QStringLiteral("state"));
    return (state.isBool() || state.isDouble() || state.isString())
           && AFReplyValue::boolValue(state, AFReplyValue::BoolRule::FirstCharacter);
}

// Only a text is passed on. An "error" that is a number or an object gives the general message,
// while an empty text stays empty.
QString errorText(const QJsonObject &reply)
{
    const QJsonValue error = reply.value(QStringLiteral("error"));
    return error.isString() ? error.toString() : kUnknownError;
}

// Goes by what follows the last dot, in lower case: "a.b.MKV" counts as "mkv", and a name without
// a dot has an empty suffix and is no video. The name is only taken apart; no file needs to exist.
bool isSearchVideoName(const QString &name)
{
    static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mov"),
                                        QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("rmvb"), QStringLiteral("m4v"),
                                        QStringLiteral("3gp"), QStringLiteral("webm")};
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

} // namespace

std::optional<Identifier> identifier(const QVariantMap &record)
{
    static const QStringList keys{QStringLiteral("id"),  QStringLiteral("detail_id"), QStringLiteral("multimedia_id"),
                                  QStringLiteral("cid"), QStringLiteral("pick_code"), QStringLiteral("fid"),
                                  QStringLiteral("file_id")};
    // The order of the keys is the order of preference. An empty or "(null)" text does not end the
    // search: {"id": "", "cid": 12} gives "cid" with "12". A numeric 0 is accepted as "0".
    for (const QString &key : keys) {
        const auto value = textOf(record, key);
        if (value && !value->isEmpty() && *value != QLatin1String("(null)"))
            return Identifier{key, *value};
    }
    return std::nullopt;
}

QString detailAddress(const QString &identifier)
{
    return address(QStringLiteral("/multimedia/watch"), {{QStringLiteral("multimedia_id"), identifier}});
}

// Asks for a single page from offset 0 with a limit of 100, so a longer list is not requested in
// full by this address.
QString relatedFilesAddress(const QString &identifier)
{
    return address(QStringLiteral("/multimedia/relate_file"), {{QStringLiteral("multimedia_id"), identifier},
                                                               {QStringLiteral("offset"), QStringLiteral("0")},
                                                               {QStringLiteral("limit"), QStringLiteral("100")},
                                                               {QStringLiteral("o"), QStringLiteral("file_name")},
                                                               {QStringLiteral("asc"), QStringLiteral("1")}});
}

QString searchAddress(const QString &title)
{
    return address(QStringLiteral("/files/search"), {{QStringLiteral("search_value"), title},
                                                     {QStringLiteral("format"), QStringLiteral("json")},
                                                     {QStringLiteral("aid"), QStringLiteral("1")},
                                                     {QStringLiteral("cid"), QStringLiteral("0")},
                                                     {QStringLiteral("limit"), QStringLiteral("100")},
                                                     {QStringLiteral("offset"), QStringLiteral("0")}});
}

QString openingTitle(const QVariantMap &info)
{
    return textOf(info, QStringLiteral("title")).value_or(kUnknownTitle);
}

QString recordTitle(const QVariantMap &info)
{
    return textThen(info, QStringLiteral("title"), QStringLiteral("n")).value_or(kUnknownTitle);
}

// Unlike recordTitle this gives an empty text when nothing is found, so that the placeholder title
// is never used as a search word.
QString searchTitle(const QVariantMap &info)
{
    return textThen(info, QStringLiteral("title"), QStringLiteral("n")).value_or(QString());
}

QString openingMetaLine(const QVariantMap &info)
{
    QString line;
    // The condition tests the optional and not the number, so a "created_time" of 0 still gives a
    // date.
    if (const auto created = integerOf(info, QStringLiteral("created_time")))
        line = QStringLiteral("添加时间: %1").arg(localDate(*created));
    if (const auto count = textOf(info, QStringLiteral("files_count")))
        line += kSeparator + QStringLiteral("文件数: %1").arg(*count);
    return line;
}

QString recordMetaLine(const QVariantMap &info)
{
    QString line;
    // A "created_time" that is 0, missing or unreadable hands over to "time". A negative one does
    // not, and it gives no date either: with "created_time" -5 and "time" 86400 the date is left
    // out.
    if (present(info, QStringLiteral("created_time")) || present(info, QStringLiteral("time"))) {
        qint64 seconds = integerOf(info, QStringLiteral("created_time")).value_or(0);
        if (seconds == 0)
            seconds = integerOf(info, QStringLiteral("time")).value_or(0);
        if (seconds > 0)
            line = QStringLiteral("添加时间: %1").arg(localDate(seconds));
    }
    if (const auto count = textThen(info, QStringLiteral("files_count"), QStringLiteral("fc")))
        line += kSeparator + QStringLiteral("文件数: %1").arg(*count);
    return line;
}

QString openingDescription(const QVariantMap &info)
{
    return textOf(info, QStringLiteral("description")).value_or(kDescriptionPlaceholder);
}

QString recordDescription(const QVariantMap &info)
{
    // Tests contains and not present, unlike textThen: a "description" sent as null ends the
    // lookup here, and "desc" is read only when the key is missing altogether.
    if (info.contains(QStringLiteral("description")))
        return textOf(info, QStringLiteral("description")).value_or(kDescriptionPlaceholder);
    return textOf(info, QStringLiteral("desc")).value_or(kDescriptionPlaceholder);
}

DetailHeader detailHeader(const QVariantMap &detail)
{
    DetailHeader header;
    // Left as an optional without a default, so the caller can tell that the detail record brought
    // no title.
    header.title = textOf(detail, QStringLiteral("title"));
    // Here an empty description is replaced by the placeholder as well, whereas openingDescription
    // and recordDescription let an empty text through.
    const QString description = textOf(detail, QStringLiteral("description")).value_or(QString());
    header.description = description.isEmpty() ? kDescriptionPlaceholder : description;
    // A collection is described by its number of files, anything else as one video with its
    // length. A text "1" selects the collection as the number does.
    if (integerOf(detail, QStringLiteral("is_collection")).value_or(0) == 1) {
        qint64 count = integerOf(detail, QStringLiteral("all_files_count")).value_or(0);
        // "files_count" is used when "all_files_count" is 0, missing or unreadable. If neither is
        // above 0 the meta line is empty.
        if (count == 0)
            count = integerOf(detail, QStringLiteral("files_count")).value_or(0);
        header.metaLine = count > 0 ? QStringLiteral("📁 %1 个文件").arg(count) : QString();
    } else {
        header.metaLine = QStringLiteral("🎬 1个视频");
        const qint64 duration = integerOf(detail, QStringLiteral("duration")).value_or(0);
        // A duration of 3725 adds "1:02:05" after the separator. Without a positive duration only
        // the first part is shown.
        if (duration > 0)
            header.metaLine += kSeparator + QStringLiteral("⭐ 总时长: %1").arg(clock(duration));
    }
    return header;
}

std::optional<QString> relatedFilesMetaLine(qsizetype count, qint64 totalSeconds)
{
    // Minutes run past 59 here, unlike in clock: 3725 seconds give "62:05". Without a positive
    // total there is no line at all, which lets the caller keep the one it has.
    if (totalSeconds <= 0)
        return std::nullopt;
    return QStringLiteral("🎬 %1个视频").arg(count) + kSeparator
           + QStringLiteral("⭐ 总时长: %1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

DetailReply readDetailReply(const QByteArray &body)
{
    DetailReply reply;
    const auto json = object(body, &reply.parseError);
    // The outcome starts as NotJSON, so returning here needs no assignment; object has already
    // filled in parseError.
    if (!json)
        return reply;
    if (!stateIsTrue(*json)) {
        reply.outcome = DetailReply::Outcome::Refused;
        reply.error = errorText(*json);
        reply.errorCode = AFReplyValue::integerValue(json->value(QStringLiteral("errno")));
        if (reply.errorCode == 0)
            reply.errorCode = AFReplyValue::integerValue(json->value(QStringLiteral("errNo")));
        return reply;
    }
    reply.outcome = DetailReply::Outcome::Accepted;
    // "data" may be the record itself or an array whose first element is the record. Any other
    // form leaves detail empty although the outcome is Accepted, so a caller has to check both.
    const QJsonValue data = json->value(QStringLiteral("data"));
    if (data.isObject())
        reply.detail = data.toObject().toVariantMap();
    else if (data.isArray() && !data.toArray().isEmpty() && data.toArray().first().isObject())
        reply.detail = data.toArray().first().toObject().toVariantMap();
    return reply;
}

RelatedFilesReply readRelatedFilesReply(const QByteArray &body)
{
    RelatedFilesReply reply;
    const auto json = object(body, &reply.parseError);
    if (!json)
        return reply;
    if (!stateIsTrue(*json)) {
        reply.outcome = RelatedFilesReply::Outcome::Refused;
        reply.error = errorText(*json);
        return reply;
    }
    reply.outcome = RelatedFilesReply::Outcome::Accepted;
    const QJsonValue data = json->value(QStringLiteral("data"));
    QJsonArray raw;
    // The entries come either under "list" in an object or as "data" itself. Any other form counts
    // as an empty list and not as a refusal.
    if (data.isObject() && data.toObject().value(QStringLiteral("list")).isArray())
        raw = data.toObject().value(QStringLiteral("list")).toArray();
    else if (data.isArray())
        raw = data.toArray();
    // Counted before the filter below, so that a caller can tell a reply that listed nothing from
    // one whose entries were all dropped.
    reply.rawCount = raw.size();
    for (const QJsonValue &value : std::as_const(raw)) {
        // An element that is no object becomes an empty map, gets an "iv" of 0 and is dropped by
        // the test below.
        const QVariantMap source = value.toObject().toVariantMap();
        QVariantMap entry;
        entry.insert(QStringLiteral("file_name"), textThen(source, QStringLiteral("file_name"), QStringLiteral("n")).value_or(QStringLiteral("未知文件")));
        if (const auto id = textThen(source, QStringLiteral("file_id"), QStringLiteral("fid")))
            entry.insert(QStringLiteral("file_id"), *id);
        if (const auto pickCode = textThen(source, QStringLiteral("pick_code"), QStringLiteral("pc")))
            entry.insert(QStringLiteral("pick_code"), *pickCode);
        // The same rule as in textThen: "s" is read only when "file_size" is absent, not when it
        // is there but unreadable. Without a readable size the key is left out of the entry.
        const std::optional<qint64> size = present(source, QStringLiteral("file_size")) ? integerOf(source, QStringLiteral("file_size"))
                                                                                        : integerOf(source, QStringLiteral("s"));
        if (size)
            entry.insert(QStringLiteral("file_size"), *size);
        const qint64 iv = integerOf(source, QStringLiteral("iv")).value_or(0);
        const qint64 playLong = integerOf(source, QStringLiteral("play_long")).value_or(0);
        entry.insert(QStringLiteral("iv"), iv);
        entry.insert(QStringLiteral("play_long"), playLong);
        // Only entries whose "iv" is 1 are kept, and only they add to totalSeconds. The others
        // show up in rawCount alone.
        if (iv != 1)
            continue;
        reply.files << entry;
        reply.totalSeconds += playLong;
    }
    return reply;
}

SearchReply readSearchReply(const QByteArray &body)
{
    SearchReply reply;
    QString parseError;
    const auto json = object(body, &parseError);
    // The reply has no field for a reason, so a body that cannot be parsed and a refused search
    // both stay Unreadable, and the parse error is dropped.
    if (!json || !stateIsTrue(*json))
        return reply;
    const QJsonValue data = json->value(QStringLiteral("data"));
    if (!data.isArray() || data.toArray().isEmpty()) {
        reply.outcome = SearchReply::Outcome::NoHits;
        return reply;
    }
    // Set before the names are checked, so Hits with an empty files list means that the search
    // found something, but no video.
    reply.outcome = SearchReply::Outcome::Hits;
    for (const QJsonValue &value : data.toArray()) {
        const QVariantMap hit = value.toObject().toVariantMap();
        const QString name = textOf(hit, QStringLiteral("n")).value_or(QString());
        // Hits are chosen by their file name here, not by "iv" as in the related files. A hit
        // without a readable "n" has an empty name and is skipped.
        if (!isSearchVideoName(name))
            continue;
        QVariantMap entry{{QStringLiteral("file_name"), name}};
        if (const auto id = textOf(hit, QStringLiteral("fid")))
            entry.insert(QStringLiteral("file_id"), *id);
        if (const auto pickCode = textOf(hit, QStringLiteral("pc")))
            entry.insert(QStringLiteral("pick_code"), *pickCode);
        if (const auto size = integerOf(hit, QStringLiteral("s")))
            entry.insert(QStringLiteral("file_size"), *size);
        reply.files << entry;
    }
    return reply;
}

std::optional<CoverSource> coverSource(const std::optional<QVariantMap> &detail, const QVariantMap &info)
{
    if (detail) {
        // In the detail record an empty address is passed over and the next key tried, and in the
        // end the opening record is asked.
        for (const QString &key : {QStringLiteral("cover"), QStringLiteral("cover_url")}) {
            const auto value = textOf(*detail, key);
            if (value && !value->isEmpty())
                return CoverSource{key, *value};
        }
    }
    for (const QString &key : {QStringLiteral("cover_url"), QStringLiteral("cover"), QStringLiteral("ico"), QStringLiteral("thumb"),
                              QStringLiteral("poster")}) {
        // Here the first key present wins even if its text is empty: {"cover_url": "", "cover":
        // "x"} gives "cover_url" with an empty address.
        if (present(info, key))
            return CoverSource{key, textOf(info, key).value_or(QString())};
    }
    return std::nullopt;
}

QString coverFetchAddress(const QString &address)
{
    return address.startsWith(QLatin1String("http")) ? address : QStringLiteral("https:") + address;
}

// Units step by 1024, with one decimal from KB on: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 1048576 gives "1.0 MB".
QString formatFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < 1024LL * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 1);
}

QString formatDuration(qint64 seconds)
{
    return clock(seconds);
}

QString formatTimestamp(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString entryName(const QVariantMap &entry)
{
    return textThen(entry, QStringLiteral("file_name"), QStringLiteral("n")).value_or(QString());
}

QString entryPickCode(const QVariantMap &entry)
{
    return textThen(entry, QStringLiteral("pick_code"), QStringLiteral("pc")).value_or(QString());
}

qint64 entrySize(const QVariantMap &entry)
{
    // A "file_size" of 0 also falls back to "s", not just a missing one, unlike the text lookups,
    // where presence alone decides.
    const qint64 size = integerOf(entry, QStringLiteral("file_size")).value_or(0);
    if (size == 0 && present(entry, QStringLiteral("s")))
        return integerOf(entry, QStringLiteral("s")).value_or(0);
    return size;
}

QString durationCellText(const QVariantMap &entry)
{
    // readRelatedFilesReply stores 0 when the service gave no length, and search entries have no
    // "play_long" at all; both end up as "-".
    const qint64 seconds = integerOf(entry, QStringLiteral("play_long")).value_or(0);
    return seconds < 1 ? QStringLiteral("-") : clock(seconds);
}

AFFileNodePtr fileNodeForEntry(const QVariantMap &entry)
{
    // The pick code is the one field a row cannot be played without, and nullptr is how callers
    // learn that. A missing name or file id only leaves an empty text in the node.
    const QString pickCode = entryPickCode(entry);
    if (pickCode.isEmpty())
        return nullptr;
    auto node = std::make_shared<AFFileNode>();
    node->setPickCode(pickCode);
    node->setFileName(entryName(entry));
    node->setFileID(textThen(entry, QStringLiteral("file_id"), QStringLiteral("fid")).value_or(QString()));
    node->setFileSize(entrySize(entry));
    node->setIsDirectory(false);
    return node;
}

Sheet detailSheet(const std::optional<QVariantMap> &detail, qsizetype fileCount)
{
    Sheet sheet;
    int y = 20;
    // Rows stand 40 apart from 20 on and a row that is left out leaves no gap. Five rows stand at
    // 20 to 180 and leave y at 220; a title alone leaves it at 60.
    const auto place = [&](const QString &label, const QString &value) {
        sheet.rows << SheetRow{label, value, y};
        y += 40;
    };
    const QVariantMap record = detail.value_or(QVariantMap());
    place(QStringLiteral("标题"), textThen(record, QStringLiteral("file_name"), QStringLiteral("n")).value_or(kUnknownTitle));
    if (detail) {
        // Presence picks the key, as in textThen, but for numbers. The conditions below test the
        // optional, so a size of 0 is still listed as "0 B" and a duration of 0 as "0:00".
        const auto number = [&record](const QString &first, const QString &second) -> std::optional<qint64> {
            if (present(record, first))
                return integerOf(record, first);
            return integerOf(record, second);
        };
        if (const auto size = number(QStringLiteral("file_size"), QStringLiteral("s")))
            place(QStringLiteral("文件大小"), formatFileSize(*size));
        if (const auto duration = number(QStringLiteral("play_long"), QStringLiteral("d")))
            place(QStringLiteral("时长"), formatDuration(*duration));
        if (const auto updated = number(QStringLiteral("update_time"), QStringLiteral("t")))
            place(QStringLiteral("更新时间"), formatTimestamp(*updated));
        if (fileCount > 0)
            place(QStringLiteral("包含视频"), QStringLiteral("%1个文件").arg(fileCount));
    }
    sheet.nextPosition = y;
    return sheet;
}

} // namespace AFWatchDetailRules
