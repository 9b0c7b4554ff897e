// Listing, paging and search.
#include "files/AFFileOperationManager_p.h"

#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"

#include <QJsonDocument>

using namespace affiles;

namespace {


// Fetches folder pages, searches, file details and folder sizes, and turns the JSON entries into
// file nodes. The folder listings bring their arguments into range through Paging, while the paged
// search does the same sums itself; pages count from 0. When the service answers a breadcrumb
// listing with AFNatSortRequiredErrno, the request is repeated through requestNatSortList. Both
// routes end in finishPathListing, which may also store a folder id in the shared AFDataCenter.
struct Paging {
    QString directoryID;
    qint64 limit = AFDefaultListLimit;
    qint64 offset = 0;
    QString sortField;
};

// Turns loose arguments into values that can be sent. Page 2 with limit 50 gives offset 100, page
// 0 or -3 gives offset 0, and page 3 with limit 0 gives three times AFDefaultListLimit.
Paging paging(const QString &directoryID, qint64 page, qint64 limit, const QString &sortField)
{
    Paging p;
    // Only a null id stands for the root "0"; an empty id that is not null is sent as it is.
    p.directoryID = directoryID.isNull() ? QStringLiteral("0") : directoryID;
    p.limit = limit < 1 ? AFDefaultListLimit : limit;
    // Uses the corrected p.limit, so it must come after the line above. With the raw argument, a
    // limit of 0 would give offset 0 for every page.
    p.offset = page < 1 ? 0 : page * p.limit;
    // A null field means sorting by name, but an empty one that is not null stays empty, and
    // customOrder then answers "0".
    p.sortField = sortField.isNull() ? QStringLiteral("file_name") : sortField;
    return p;
}

QString customOrder(const QString &sortField)
{
    // paging has already replaced a null field, so "0" comes out only for a field the caller
    // passed as empty.
    return sortField.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
}

void logFirstEntryAndImages(const QJsonArray &data, const AFFileNodeList &nodes)
{
    // Leaves before any text is built, because the lines below serialise an entry and walk all
    // nodes, which is wasted work when debug output is off.
    if (!lcFileList().isDebugEnabled() || data.isEmpty())
        return;
    const QJsonObject first = data.first().toObject();
    QStringList fields;
    // toVariant().toString() shows numbers as text and a missing key as blank, so an absent field
    // can be seen as "thumb=".
    for (const char *key : {"sha1", "sha", "u", "thumb", "thumb_url", "durl", "download_url", "pc", "ico", "fn", "cid", "fid"})
        fields << QStringLiteral("%1=%2").arg(QLatin1String(key), first.value(QLatin1String(key)).toVariant().toString());
    qCDebug(lcFileList).noquote() << QStringLiteral("[文件列表API] 第一个文件的原始数据: %1")
                                         .arg(QString::fromUtf8(QJsonDocument(first).toJson(QJsonDocument::Compact)))
                                  << fields.join(QStringLiteral(", "));
    for (const AFFileNodePtr &node : nodes) {
        if (!node->isImage())
            continue;
        qCDebug(lcFileList).noquote() << QStringLiteral("[文件列表] 图片文件 %1:").arg(node->fileName())
                                      << QStringLiteral("sha1=%1 thumbnailURL=%2 pickCode=%3")
                                             .arg(node->sha1(), node->thumbnailURL(), node->pickCode());
        if (!node->sha1().isEmpty())
            qCDebug(lcFileList).noquote() << QStringLiteral("  - 生成的缩略图URL: %1").arg(node->generateThumbnailURL());
    }
}

// The reply as indented JSON, cut at 2,000 characters. Only the first entries of "data" can reach
// the cut, so a long listing is not written out whole.
void logReply(const QJsonObject &reply)
{
    if (!lcFileList().isDebugEnabled())
        return;
    // The copy shares its data with the reply until insert changes it, so trimming "data" leaves
    // the caller's object as it was.
    QJsonObject shown = reply;
    const QJsonValue data = reply.value(QLatin1String("data"));
    // 200 entries are enough to fill the cut. In indented form even a one-digit entry takes 8
    // spaces, the digit, a comma and a line break, 11 characters, so 200 of them pass 2,000. A
    // higher cut needs a higher entry limit as well.
    if (data.isArray() && data.toArray().size() > 200) {
        QJsonArray head;
        const QJsonArray all = data.toArray();
        for (qsizetype i = 0; i < 200; ++i)
            head.append(all.at(i));
        shown.insert(QLatin1String("data"), head);
    }
    QString text = QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Indented));
    // The size counts UTF-16 units, not bytes, and the truncation mark comes on top of the 2,000.
    if (text.size() > 2000)
        text = QStringLiteral("%1...(截断)").arg(text.left(2000));
    qCDebug(lcFileList).noquote() << text;
}

// The end of a listing with breadcrumb, shared by the navigation and the natural-sort listings:
// the entries become nodes, the root's "云下载" folder is remembered, and the reply's "path"
// becomes the breadcrumb.
// `dataNodes`: the records of "data" when it is an array and they were made already.
void finishPathListing(const QJsonObject &reply, const QString &directoryID,
                       const AFFileOperationManager::PathListCompletion &completion,
                       const std::optional<AFFileNodeList> &dataNodes = std::nullopt)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Without an array there is no listing to show, so this is an error and not an empty folder.
    // An empty array does pass and gives an empty list.
    if (!data.isArray()) {
        completion({}, {}, 0, generalError(AFErrorServer, QStringLiteral("文件列表数据格式错误")));
        return;
    }
    // Nodes made earlier are reused so that the entries are not converted twice; the natural-sort
    // reply passes none and has them made here.
    const AFFileNodeList nodes = dataNodes ? *dataNodes : AFFileOperationManager::fileNodesFromArray(data.toArray());
    // Only the root is searched, so a folder of the same name deeper down cannot replace the
    // stored id. If the folder is not on the page just fetched, the id stored before stays.
    if (directoryID == QLatin1String("0")) {
        for (const AFFileNodePtr &node : nodes) {
            if (node->isDirectory() && node->fileName() == QStringLiteral("云下载")) {
                AFDataCenter::sharedDataCenter()->setCloudDownloadDirectoryID(node->fileID());
                break;
            }
        }
    }
    const QJsonValue path = reply.value(QLatin1String("path"));
    // A missing "path" gives an empty breadcrumb and does not fail the listing.
    const AFFileNodeList crumbs = path.isArray() ? AFFileOperationManager::breadcrumbFromArray(path.toArray()) : AFFileNodeList();
    // The total is the reply's "count", not the number of nodes on this page.
    completion(nodes, crumbs, AFReplyValue::integerValue(reply.value(QLatin1String("count"))), std::nullopt);
}

} // namespace

// ---- page of a folder --------------------------------------------------------------------------

void AFFileOperationManager::getFileListInDirectory(const QString &directoryID, qint64 page, ListCompletion completion)
{
    // Fixes the default limit, ascending order by name and filter 0, which adds no filter
    // parameter to the query.
    getFileListInDirectory(directoryID, page, AFDefaultListLimit, QStringLiteral("file_name"), true, 0, std::move(completion));
}

void AFFileOperationManager::getFileListInDirectory(const QString &directoryID, qint64 page, qint64 limit,
                                                    const QString &sortField, bool ascending, ListCompletion completion)
{
    getFileListInDirectory(directoryID, page, limit, sortField, ascending, 0, std::move(completion));
}

// The overload the two shorter ones end in. A service refusal, malformed data and a missing user
// each reach the completion as an empty list, a total of 0 and an error.
void AFFileOperationManager::getFileListInDirectory(const QString &directoryID, qint64 page, qint64 limit,
                                                    const QString &sortField, bool ascending, qint64 filterType,
                                                    ListCompletion completion)
{
    auto done = guarded(std::move(completion));
    const auto user = signedInUser();
    if (!user) {
        done({}, 0, generalError(AFErrorNotLoggedIn, kNotLoggedIn));
        return;
    }
    const Paging p = paging(directoryID, page, limit, sortField);
    QueryItems query{{QStringLiteral("user_id"), userIdentifier(user)},
                     {QStringLiteral("show_dir"), QStringLiteral("1")},
                     {QStringLiteral("limit"), QString::number(p.limit)},
                     {QStringLiteral("offset"), QString::number(p.offset)},
                     {QStringLiteral("aid"), QStringLiteral("1")},
                     {QStringLiteral("cid"), p.directoryID},
                     {QStringLiteral("asc"), ascending ? QStringLiteral("1") : QStringLiteral("0")},
                     {QStringLiteral("o"), p.sortField},
                     {QStringLiteral("record_open_time"), QStringLiteral("1")}};
    // The starred filter is tested first because it has a parameter of its own and must not go out
    // as a type. Another positive value N is sent as type=N; 0 and the remaining negative values
    // add nothing.
    if (filterType == AFFilterTypeStarred)
        query.append({QStringLiteral("star"), QStringLiteral("1")});
    else if (filterType >= 1)
        query.append({QStringLiteral("type"), QString::number(filterType)});
    query.append({QStringLiteral("custom_order"), customOrder(p.sortField)});

    auto onReply = [done](const QJsonObject &object, const std::optional<AFFileNodeList> &nodes) {
        // The refusal is tested before the nodes, since a refused reply may have no list; in the
        // other order the service's reason would be hidden behind the format error.
        if (const auto refusal = errnoRefusal(object, QStringLiteral("获取文件列表失败"))) {
            done({}, 0, refusal);
            return;
        }
        if (!nodes) {
            done({}, 0, generalError(AFErrorServer, QStringLiteral("文件列表数据格式错误")));
            return;
        }
        logFirstEntryAndImages(object.value(QLatin1String("data")).toArray(), *nodes);
        done(*nodes, AFReplyValue::integerValue(object.value(QLatin1String("count"))), std::nullopt);
    };
    AFNetworkManager::sharedManager()->sendRequest(
        withQuery(AFVexoGetFileListURL(), query), QStringLiteral("GET"),
        {{QStringLiteral("Cookie"), AFLoginCookieHeader(user)}}, std::nullopt,
        listingReply(failureOf(done), generalError(AFErrorServer, QStringLiteral("响应数据为空")), onReply));
}

// ---- page with breadcrumb ----------------------------------------------------------------------

void AFFileOperationManager::getFileListWithPathInDirectory(const QString &directoryID, qint64 page, qint64 limit,
                                                            const QString &sortField, bool ascending,
                                                            PathListCompletion completion)
{
    // A typed PathListCompletion, as the same callback goes on to finishPathListing or, for a
    // repeated request, to requestNatSortList.
    PathListCompletion done = guarded(std::move(completion));
    const auto user = signedInUser();
    if (!user) {
        done({}, {}, 0, generalError(AFErrorNotLoggedIn, kNotLoggedIn));
        return;
    }
    const Paging p = paging(directoryID, page, limit, sortField);
    QueryItems query{{QStringLiteral("aid"), QStringLiteral("1")},
                     {QStringLiteral("cid"), p.directoryID},
                     {QStringLiteral("show_dir"), QStringLiteral("1")},
                     {QStringLiteral("limit"), QString::number(p.limit)},
                     {QStringLiteral("offset"), QString::number(p.offset)},
                     {QStringLiteral("asc"), ascending ? QStringLiteral("1") : QStringLiteral("0")},
                     {QStringLiteral("o"), p.sortField},
                     {QStringLiteral("record_open_time"), QStringLiteral("1")},
                     {QStringLiteral("format"), QStringLiteral("json")}};
    // The mode is read when the request is built, so a switch takes effect with the next listing
    // and does not alter one already under way.
    if (AFDataCenter::sharedDataCenter()->isHiddenModeEnabled()) {
        query.append({QStringLiteral("hidden"), QStringLiteral("1")});
        qCInfo(lcFileList).noquote() << QStringLiteral("[文件列表] 隐藏模式已启用，添加 hidden=1 参数");
    }
    query.append({QStringLiteral("custom_order"), customOrder(p.sortField)});

    // Kept as text so that a repeated request goes out with the same cookies, even if the
    // signed-in user has changed by then.
    const QString cookie = AFLoginCookieHeader(user);
    // Paging keeps an offset but no page number, and requestNatSortList works out its offset from
    // the page.
    const qint64 requestedPage = page;
    auto onReply = [done, p, cookie, requestedPage, ascending](const QJsonObject &object,
                                                                const std::optional<AFFileNodeList> &nodes) {
        logReply(object);
        qint64 errorNumber = AFReplyValue::integerValue(object.value(QLatin1String("errno")));
        // The error number can come under either spelling. "errno" wins when it is not zero;
        // {"errno":0,"errNo":7} gives 7.
        if (errorNumber == 0 && object.contains(QLatin1String("errNo")))
            errorNumber = AFReplyValue::integerValue(object.value(QLatin1String("errNo")));
        // Must come before the general test below, which would report this number as a failure.
        // The repeat cannot loop, because its reply handler does not look for this number again.
        if (errorNumber == AFNatSortRequiredErrno) {
            requestNatSortList(p.directoryID, requestedPage, p.limit, p.sortField, ascending, cookie, done);
            return;
        }
        if (errorNumber != 0) {
            // Other error numbers end the listing here, before "data" is read, so the user gets
            // the service's text.
            done({}, {}, 0, generalError(AFErrorServer, replyErrorText(object, QStringLiteral("获取文件列表失败"))));
            return;
        }
        finishPathListing(object, p.directoryID, done, nodes);
    };
    AFNetworkManager::sharedManager()->sendRequest(
        withQuery(AFVexoGetFileListURL(), query), QStringLiteral("GET"), {{QStringLiteral("Cookie"), cookie}},
        std::nullopt, listingReply(failureOf(done), generalError(AFErrorServer, QStringLiteral("响应数据为空")), onReply));
}

// Repeats a breadcrumb listing at the natural-sort address. It corrects neither the limit nor the
// sort field, so the caller has to pass values that went through paging, and a completion that is
// already wrapped by guarded.
void AFFileOperationManager::requestNatSortList(const QString &directoryID, qint64 page, qint64 limit,
                                                const QString &sortField, bool ascending, const QString &cookieHeader,
                                                PathListCompletion completion)
{
    // The same zero-based rule as in paging: page 2 with limit 30 starts at 60, and a page below 1
    // starts at 0.
    const qint64 offset = page < 1 ? 0 : limit * page;
    const QueryItems query{{QStringLiteral("aid"), QStringLiteral("1")},
                           {QStringLiteral("cid"), directoryID},
                           {QStringLiteral("show_dir"), QStringLiteral("1")},
                           {QStringLiteral("limit"), QString::number(limit)},
                           {QStringLiteral("offset"), QString::number(offset)},
                           {QStringLiteral("asc"), ascending ? QStringLiteral("1") : QStringLiteral("0")},
                           {QStringLiteral("o"), sortField},
                           {QStringLiteral("format"), QStringLiteral("json")}};
    AFNetworkManager::sharedManager()->sendRequest(
        withQuery(AFVexoNatSortFileListURL(), query), QStringLiteral("GET"), {{QStringLiteral("Cookie"), cookieHeader}},
        std::nullopt, jsonObjectReply(failureOf(completion), std::nullopt, [completion, directoryID](const QJsonObject &object) {
            // The error number is not examined here, so a refused reply without a "data" array is
            // reported as a format error.
            finishPathListing(object, directoryID, completion);
        }));
}

// ---- search ------------------------------------------------------------------------------------

void AFFileOperationManager::searchFilesWithKeyword(const QString &keyword, const QString &directoryID, qint64 page,
                                                    qint64 limit, ListCompletion completion)
{
    auto done = guarded(std::move(completion));
    // The keyword is tested before the user, so an empty one gets the argument error even when
    // nobody is signed in.
    if (keyword.isEmpty()) {
        done({}, 0, generalError(AFErrorInvalidArgument, QStringLiteral("搜索关键词不能为空")));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        done({}, 0, generalError(AFErrorNotLoggedIn, kNotLoggedIn));
        return;
    }
    const qint64 pageLimit = limit < 1 ? AFDefaultListLimit : limit;
    // Page 0 starts at 0 and page 1 with limit 20 at 20. The corrected limit is used, which keeps
    // pages apart when the caller passes 0.
    const qint64 offset = page < 1 ? 0 : page * pageLimit;
    const QueryItems query{{QStringLiteral("user_id"), userIdentifier(user)},
                           {QStringLiteral("offset"), QString::number(offset)},
                           {QStringLiteral("limit"), QString::number(pageLimit)},
                           {QStringLiteral("cid"), directoryID.isNull() ? QStringLiteral("0") : directoryID},
                           {QStringLiteral("search_value"), keyword}};
    auto onReply = [done](const QJsonObject &object) {
        if (const auto refusal = errnoRefusal(object, QStringLiteral("搜索失败"))) {
            done({}, 0, refusal);
            return;
        }
        const QJsonValue entries = object.value(QLatin1String("data"));
        // A search without a "data" array is taken as no hits and not as an error, unlike a folder
        // listing.
        const AFFileNodeList nodes = entries.isArray() ? fileNodesFromArray(entries.toArray()) : AFFileNodeList();
        done(nodes, AFReplyValue::integerValue(object.value(QLatin1String("count"))), std::nullopt);
    };
    AFNetworkManager::sharedManager()->sendRequest(
        withQuery(AFVexoSearchURL(), query), QStringLiteral("GET"), {{QStringLiteral("Cookie"), AFLoginCookieHeader(user)}},
        std::nullopt,
        nonEmptyJsonObjectReply(failureOf(done), generalError(AFErrorServer, QStringLiteral("搜索响应数据为空")), std::nullopt, onReply));
}

// The short search: one request for the first 100 hits, with no paging and no total reported. It
// does not check for a signed-in user itself.
void AFFileOperationManager::searchFilesWithKeyword(const QString &keyword, const QString &directoryID,
                                                    SearchCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (keyword.isEmpty()) {
        done({}, generalError(AFErrorInvalidArgument, QStringLiteral("搜索关键词不能为空")));
        return;
    }
    QVariantMap parameters{{QStringLiteral("search_value"), keyword},
                           {QStringLiteral("offset"), QStringLiteral("0")},
                           {QStringLiteral("limit"), QStringLiteral("100")}};
    // A null directory leaves "cid" out altogether, while the paged search sends "0" in that case.
    if (!directoryID.isNull())
        parameters.insert(QStringLiteral("cid"), directoryID);
    // This call delivers a QVariant instead of raw bytes, so the handler does no JSON parsing of
    // its own.
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/files/search"), AFHTTPMethodGET, parameters,
        [done](const QVariant &result, const platform::OptionalError &error) {
            if (error) {
                done({}, error);
                return;
            }
            // Only an object with a "data" array gives results; any other shape gives none.
            const QJsonValue data = toJsonObject(result).value(QLatin1String("data"));
            done(data.isArray() ? fileNodesFromArray(data.toArray()) : AFFileNodeList(), std::nullopt);
        });
}

// ---- file information and folder size ----------------------------------------------------------

void AFFileOperationManager::getFileInfo(const AFFileNodePtr &file, InfoCompletion completion)
{
    auto done = guarded(std::move(completion));
    // The pointer must be tested first, because the file's id is read while the request is being
    // built.
    if (!file) {
        done(QVariant(), generalError(AFErrorInvalidArgument, QStringLiteral("参数无效")));
        return;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/files/file"), AFHTTPMethodGET, {{QStringLiteral("file_id"), file->fileID()}},
        [done](const QVariant &result, const platform::OptionalError &error) {
            // The value and the error are handed over together, so the caller has to test the
            // error. A result that is not a map, or a map without "data", gives an invalid
            // QVariant, possibly with no error.
            done(result.typeId() == QMetaType::QVariantMap ? result.toMap().value(QStringLiteral("data")) : QVariant(), error);
        });
}

void AFFileOperationManager::getFolderSize(const AFFileNodePtr &folder, FolderSizeCompletion completion)
{
    auto done = guarded(std::move(completion));
    // The null test has to come first, as isDirectory is called through the pointer. A plain file
    // is refused with the same error as a null one.
    if (!folder || !folder->isDirectory()) {
        done(0, 0, generalError(AFErrorInvalidArgument, QStringLiteral("参数无效或不是文件夹")));
        return;
    }
    AFNetworkManager::sharedManager()->requestWithURL(
        AFVexoProAPIURL() + QStringLiteral("/files/folder_size"), AFHTTPMethodGET,
        {{QStringLiteral("folder_id"), folder->fileID()}},
        [done](const QVariant &result, const platform::OptionalError &error) {
            if (error) {
                done(0, 0, error);
                return;
            }
            const QJsonValue data = toJsonObject(result).value(QLatin1String("data"));
            // A missing or non-object "data" becomes an empty object here, so the completion still
            // runs without an error and both numbers come from absent fields.
            const QJsonObject object = data.toObject();
            done(AFReplyValue::integerValue(object.value(QLatin1String("size"))),
                 AFReplyValue::integerValue(object.value(QLatin1String("count"))), std::nullopt);
        });
}
