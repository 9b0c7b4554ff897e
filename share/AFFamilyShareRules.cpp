/*
 * Makes the family share page's decisions from plain values, records and reply bytes, without
 * sending requests or touching widgets. Listing runs from refusalBeforeLoading and listAddress to
 * applyListReply, which updates the caller's ListState. Opening a folder goes through
 * detailsAddress and detailsReply, whose identifiers fit folderListAddress, and ends in
 * folderReply. Opening a file starts at actionForFileName, while mediaDetailInfo, fileNode and
 * fileDetailText supply the data for what follows. Replies are sorted in a fixed order: transport
 * error, unreadable JSON, refusal, then content.
 */
#include "share/AFFamilyShareRules.h"

#include "share/AFShareFileListRules.h"
#include "share/AFShareFolderRecords.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace AFFamilyShareRules {

namespace {

using Role = AFServiceHosts::Role;

QString webAddress(const QString &path, const platform::QueryItems &query)
{
    return platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, path), query).toString(QUrl::FullyEncoded);
}

std::optional<QJsonObject> objectOf(const std::optional<QByteArray> &data)
{
    // An absent body becomes empty bytes, which do not parse, so no data, broken JSON and a
    // top-level array end alike in nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool stateOf(const QJsonObject &reply)
{
    return AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter);
}

// The reply's "error" text, or `fallback` when it has none.
QString errorText(const QJsonObject &reply, const QString &fallback)
{
    const QString text = AFReplyValue::stringValue(reply.value(QLatin1String("error")));
    return text.isEmpty() ? fallback : text;
}

// The cut is at 200 bytes, not characters: that holds 66 Chinese characters of three bytes, and
// one split at the end decodes to a replacement character.
QString bodyText(const std::optional<QByteArray> &data) { return QString::fromUtf8(data.value_or(QByteArray()).left(200)); }

// An identifier of the details reply: a text, or a number's decimal text; none when absent,
// null or of another kind.
std::optional<QString> identifierOf(const QJsonObject &data, const char *key)
{
    // An empty text counts as found, so value_or in detailsReply falls back to the record only for
    // a missing, null or otherwise unusable member.
    const QJsonValue value = data.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return AFReplyValue::stringValue(value);
    return std::nullopt;
}

const Alert kOpenFailed{QStringLiteral("打开失败"), QStringLiteral("打开失败")};

} // namespace

const QList<Tab> &tabs()
{
    // The position in this table is the tab number that typeForTab looks up, so reordering the
    // rows changes what a tab requests: tab 1 sends "others".
    static const QList<Tab> table = {
        {QStringLiteral("全部共享"), QStringLiteral("all"), QStringLiteral("加载全部共享数据")},
        {QStringLiteral("他人共享"), QStringLiteral("others"), QStringLiteral("加载他人共享数据")},
        {QStringLiteral("我共享的"), QStringLiteral("mine"), QStringLiteral("加载我的共享数据")},
    };
    return table;
}

QString typeForTab(qint64 tab)
{
    return tab >= 0 && tab < tabs().size() ? tabs().at(tab).type : QStringLiteral("all");
}

QString listAddress(qint64 offset, qint64 limit, qint64 tab)
{
    return webAddress(QStringLiteral("/usershare/list"), {{QStringLiteral("offset"), QString::number(offset)},
                                                          {QStringLiteral("limit"), QString::number(limit)},
                                                          {QStringLiteral("type"), typeForTab(tab)}});
}

std::optional<QString> refusalBeforeLoading(const std::shared_ptr<AFUserInfo> &user)
{
    if (!user || !user->hasUserID())
        return QStringLiteral("请先登录");
    return std::nullopt;
}

// The failure paths return before the state is touched, so the same offset can be requested again.
// Entries are only appended; a reload or another tab needs a fresh ListState, or its rows would
// follow the old ones.
ListOutcome applyListReply(ListState &state, const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    ListOutcome outcome;
    if (error) {
        outcome.label = QStringLiteral("加载失败，请重试");
        outcome.log = QStringLiteral("加载家庭共享失败: %1").arg(error->localizedDescription);
        return outcome;
    }
    const std::optional<QJsonObject> reply = objectOf(data);
    if (!reply) {
        outcome.label = QStringLiteral("数据解析失败");
        outcome.log = QStringLiteral("解析响应失败: %1").arg(bodyText(data));
        return outcome;
    }
    if (!stateOf(*reply)) {
        outcome.label = errorText(*reply, QStringLiteral("加载失败"));
        return outcome;
    }
    // toObject gives an empty object when "data" is missing or of another type, so such a reply
    // still counts as loaded, with no entries.
    const QJsonObject payload = reply->value(QLatin1String("data")).toObject();
    const QJsonValue listValue = payload.value(QLatin1String("list"));
    const QJsonArray list = listValue.isArray() ? listValue.toArray() : QJsonArray();
    const qint64 count = AFReplyValue::integerValue(payload.value(QLatin1String("count")));
    for (const QJsonValue &entry : list) {
        if (!entry.isObject())
            continue;
        state.allItems.append(AFFamilyShareItem::itemWithDictionary(entry));
        ++outcome.added;
    }
    // Counts the listed entries, skipped ones included: 20 entries with one non-object add 19
    // records but move the offset by 20, so the next request starts after the whole page.
    state.offset += list.size();
    // With a "count" of 45 and pages of 20, holding 20 or 40 leaves more to load; holding 45 ends
    // it.
    state.hasMore = state.allItems.size() < count;
    outcome.loaded = true;
    // Tests the records held, not those of this reply, so an empty later page does not hide rows
    // already there. The label can thus come with loaded set to true.
    if (state.allItems.isEmpty())
        outcome.label = QStringLiteral("暂无共享内容");
    return outcome;
}

std::optional<QString> detailsAddress(const AFFamilyShareItem &item)
{
    const QString path = QStringLiteral("/usershare/shareinfo");
    if (!item.shareID().isEmpty())
        return webAddress(path, {{QStringLiteral("share_id"), item.shareID()}});
    if (!item.shareFID().isEmpty())
        return webAddress(path, {{QStringLiteral("file_id"), item.shareFID()}});
    return std::nullopt;
}

DetailsOutcome detailsReply(const AFFamilyShareItem &item, const std::optional<QByteArray> &data,
                            const platform::OptionalError &error)
{
    using Next = DetailsOutcome::Next;
    DetailsOutcome outcome;
    if (error) {
        outcome.next = Next::ShowAlert;
        outcome.alert = {QStringLiteral("打开失败"), QStringLiteral("无法获取共享详情")};
        outcome.log = QStringLiteral("获取共享详情失败: %1").arg(error->localizedDescription);
        return outcome;
    }
    const std::optional<QJsonObject> reply = objectOf(data);
    if (!reply) {
        outcome.next = Next::Silent;
        outcome.log = QStringLiteral("解析响应失败: %1").arg(bodyText(data));
        return outcome;
    }
    if (!stateOf(*reply)) {
        outcome.next = Next::ShowAlert;
        outcome.alert = {kOpenFailed.title, errorText(*reply, kOpenFailed.message)};
        return outcome;
    }
    const QJsonValue payload = reply->value(QLatin1String("data"));
    // Checked before ownership, so the user's own folder also opens only after a reply with an
    // object in "data", although the contents are read only for another member's folder.
    if (!payload.isObject()) {
        outcome.next = Next::ShowAlert;
        outcome.alert = {QStringLiteral("打开失败"), QStringLiteral("未获取到共享详情")};
        return outcome;
    }
    if (!item.isOthersShare()) {
        outcome.next = Next::OpenOwnFolder;
        return outcome;
    }
    const QJsonObject details = payload.toObject();
    outcome.next = Next::ListOthersFolder;
    // The reply's identifiers take precedence over the record's. A "share_fid" of 123 gives "123";
    // without one the record's value is used, and if the folder is still empty, "0".
    outcome.shareID = identifierOf(details, "share_id").value_or(item.shareID());
    const QString folder = identifierOf(details, "share_fid").value_or(item.shareFID());
    outcome.shareFID = folder.isEmpty() ? QStringLiteral("0") : folder;
    return outcome;
}

QString folderListAddress(const QString &shareID, const QString &cid, qint64 offset, qint64 limit)
{
    return webAddress(QStringLiteral("/usershare/filelist"), {{QStringLiteral("share_id"), shareID},
                                                              {QStringLiteral("cid"), cid},
                                                              {QStringLiteral("offset"), QString::number(offset)},
                                                              {QStringLiteral("limit"), QString::number(limit)}});
}

FolderOutcome folderReply(const AFShareFolderListing::Result &result, const QString &shareID)
{
    using Kind = AFShareFolderListing::Result::Kind;
    FolderOutcome outcome;
    // Three kinds return from inside the switch; only Listed goes on to build the content. NotJSON
    // returns with neither content nor alert, so the caller has to cope with both being unset.
    switch (result.kind) {
    case Kind::TransportError:
        outcome.alert = Alert{QStringLiteral("打开失败"), QStringLiteral("无法获取共享文件夹内容")};
        outcome.log = QStringLiteral("获取他人共享文件夹内容失败: %1").arg(result.error ? result.error->localizedDescription : QString());
        return outcome;
    case Kind::NotJSON:
        outcome.log = QStringLiteral("解析响应失败: %1").arg(result.body);
        return outcome;
    case Kind::Refused:
        outcome.alert = Alert{kOpenFailed.title, errorText(result.refusal, kOpenFailed.message)};
        return outcome;
    case Kind::Listed:
        break;
    }
    QVariantList list;
    for (const QJsonValue &entry : result.entries) {
        if (entry.isObject())
            list.append(entry.toObject().toVariantMap());
    }
    const QJsonObject &reply = result.firstReply;
    const QJsonValue payload = reply.value(QLatin1String("data"));
    QVariantMap content;
    if (payload.isObject()) {
        content = payload.toObject().toVariantMap();
        // The rows collected from result.entries replace "list" only where the first reply had an
        // array there. Another kind of "list" stays as copied, and no defaults are added for
        // "count", "aid" or "cid".
        if (payload.toObject().value(QLatin1String("list")).isArray())
            content.insert(QStringLiteral("list"), list);
    } else {
        if (payload.isArray())
            outcome.log = QStringLiteral("获取到文件列表，共 %1 个文件").arg(list.size());
        else
            outcome.log = QStringLiteral("警告：响应中的data字段类型异常: %1").arg(QString::fromLatin1(QVariant(payload.toVariant()).typeName()));
        // Tests for the key, not for a usable value: a "count" of null is passed on as null, and
        // only a missing key gets the fallback.
        const auto topLevel = [&reply](const char *key, const QVariant &fallback) {
            return reply.contains(QLatin1String(key)) ? reply.value(QLatin1String(key)).toVariant() : fallback;
        };
        content.insert(QStringLiteral("list"), payload.isArray() ? list : QVariantList());
        content.insert(QStringLiteral("count"), topLevel("count", qint64(0)));
        content.insert(QStringLiteral("aid"), topLevel("aid", qint64(1)));
        content.insert(QStringLiteral("cid"), topLevel("cid", QStringLiteral("0")));
    }
    // Inserted last, so it replaces a "shareID" member copied from the reply.
    content.insert(QStringLiteral("shareID"), shareID);
    outcome.content = content;
    return outcome;
}

FileAction actionForFileName(const QString &fileName)
{
    // The extension lists are lower case and compared case-sensitively, so "Clip.MP4" needs
    // toLower to match "mp4". The three lists share no entry, so the order of the tests does not
    // affect the result.
    const QString extension = AFShareFolderRecords::pathExtension(fileName).toLower();
    if (isVideoFile(extension))
        return FileAction::WatchDetail;
    if (isAudioFile(extension))
        return FileAction::ListenDetail;
    if (isImageFile(extension))
        return FileAction::PreviewImage;
    return FileAction::ShowDetail;
}

// Expects a lower-case extension without its dot: "MP4" and ".mp4" both give false. The audio and
// image tests need the same.
bool isVideoFile(const QString &extension)
{
    static const QStringList list = {QStringLiteral("mp4"), QStringLiteral("avi"),  QStringLiteral("mkv"), QStringLiteral("mov"),
                                     QStringLiteral("wmv"), QStringLiteral("flv"),  QStringLiteral("rmvb"), QStringLiteral("rm"),
                                     QStringLiteral("3gp"), QStringLiteral("m4v"), QStringLiteral("webm")};
    return list.contains(extension);
}

bool isAudioFile(const QString &extension)
{
    static const QStringList list = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
                                     QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("wma"),
                                     QStringLiteral("ogg"), QStringLiteral("ape"), QStringLiteral("opus")};
    return list.contains(extension);
}

bool isImageFile(const QString &extension)
{
    static const QStringList list = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                     QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp"),
                                     QStringLiteral("svg"), QStringLiteral("ico"),  QStringLiteral("tiff")};
    return list.contains(extension);
}

QVariantMap mediaDetailInfo(const AFFamilyShareItem &item)
{
    const auto text = [](const QString &value) { return value.isNull() ? QString(QLatin1String("")) : value; };
    return {{QStringLiteral("fileName"), text(item.fileName())}, {QStringLiteral("fileID"), text(item.shareFID())},
            {QStringLiteral("shareID"), text(item.shareID())},   {QStringLiteral("shareFID"), text(item.shareFID())},
            {QStringLiteral("fileSize"), item.totalSize()},      {QStringLiteral("pickCode"), text(item.pickCode())}};
}

AFFileNodePtr fileNode(const AFFamilyShareItem &item)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(item.shareFID());
    node->setPickCode(item.pickCode());
    node->setFileName(item.fileName());
    node->setFileSize(item.totalSize());
    const QString extension = AFShareFolderRecords::pathExtension(item.fileName()).toLower();
    node->setFileExtension(extension);
    node->setFileType(AFShareFileListRules::fileTypeForExtension(extension));
    // The answer depends on the user signed in at the time of the call; a node made earlier is not
    // updated when the user changes.
    if (item.isOthersShare()) {
        node->setShareID(item.shareID());
        node->setIsOthersShare(true);
    }
    return node;
}

QString fileDetailText(const AFFamilyShareItem &item)
{
    // The arg overload with four texts fills the markers in one pass, so a "%1" inside a user name
    // is shown as it is, not replaced.
    return QStringLiteral("文件类型: %1\n文件大小: %2\n创建人: %3\n加入时间: %4")
        .arg(item.fileType(), item.formattedSize(), item.shareUserName(), item.formattedJoinTime());
}

} // namespace AFFamilyShareRules
