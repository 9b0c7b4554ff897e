// Download addresses (M-encoded road), folder structures (two paged stages) and video play data.
#include "files/AFFileOperationManager_p.h"

#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"
#include "net/AFCryptoUtility.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUuid>

#include <limits>

using namespace affiles;

namespace {


// Obtains download addresses, the full contents of a folder and video play data for a pick code.
// Addresses and unshared videos use M-encoded parameters and a reply whose "data" text must be
// decoded; shared videos use a plain query. A folder is read in two stages, directories and then
// files, and each stage walks its pages one after another with a shared PageWalk, parsing every
// page before it asks for the next. Any failed page ends its stage with an error and no partial
// list.
QString shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

// The two makers differ in error domain alone. A code has meaning within its own domain, so
// download codes belong with this one and video codes with the one below.
platform::Error downloadError(int code, const QString &text) { return error(AFFileOperationErrorDomain, code, text); }
platform::Error videoError(int code, const QString &text) { return error(AFFileOperationDomain, code, text); }

// Keeps a logged reply on a single line.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// ---- download address --------------------------------------------------------------------------

void AFFileOperationManager::getFileDownloadURL(const AFFileNodePtr &file, DownloadURLCompletion completion)
{
    // Unlike the other entry points, which wrap their completion or return early, this one tests
    // it at the moment of use, here and on success. Every failure below goes through this
    // function, so the caller gets empty values and an invalid file name along with the error.
    auto fail = [completion](const platform::Error &e) {
        if (completion)
            completion(QString(), QString(), {}, QVariant(), e);
    };
    // A null pick code is refused, while an empty one that is not null goes on to the request.
    if (!file || file->pickCode().isNull()) {
        fail(downloadError(AFFileOperationErrorNoPickCode, QStringLiteral("文件信息无效或缺少pickCode")));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        fail(downloadError(AFFileOperationErrorNotLoggedIn, QStringLiteral("用户未登录，无法获取下载地址")));
        return;
    }
    qCInfo(lcFileOperation).noquote() << QStringLiteral("[getFileDownloadURL] 开始获取下载地址");
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  文件名: %1").arg(file->fileName());
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  pickCode: %1").arg(file->pickCode());
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  文件大小: %1").arg(file->fileSize());
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  用户ID: %1").arg(userIdentifier(user));
    qCInfo(lcFileOperation).noquote() << QStringLiteral("  Cookie数量: %1").arg(user->loginCookiesDictionary().size());

    // This JSON stays unencoded here; encoding is requested when it is sent.
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("pickcode"), file->pickCode()},
                                                      {QStringLiteral("app_ver"), shortVersion()}})
                                .toJson(QJsonDocument::Compact);
    // Only the M codec can read the reply: without it nothing is sent (the request would otherwise
    // carry the pick code in the clear and its answer could not be used).
    if (!AFCryptoUtility::mVexoEncode(json)) {
        fail(downloadError(AFFileOperationErrorDecodeFailed, QStringLiteral("MVexo解密失败")));
        return;
    }
    // The plain JSON is passed with needsMEncode set, since the result of the trial encoding above
    // is dropped. The variant with cookies is needed because the cookies of this reply are handed
    // to the caller together with the address.
    AFNetworkManager::sharedManager()->sendRequestWithCookies(
        proapi(QStringLiteral("/os_mac/ufile/downurl")), QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
         {QStringLiteral("Cookie"), AFLoginCookieHeader(user)}},
        json, {.needsMEncode = true},
        [completion, fail](const std::optional<QByteArray> &data, const QList<platform::HTTPCookie> &cookies,
                           const platform::OptionalError &error) {
            if (error) {
                fail(*error);
                return;
            }
            if (!data) {
                fail(downloadError(AFFileOperationErrorNoData, QStringLiteral("服务器返回空数据")));
                return;
            }
            const JsonReply reply = parseJson(*data);
            if (reply.error) {
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[getFileDownloadURL] JSON解析失败: %1").arg(reply.error->localizedDescription);
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[getFileDownloadURL] 原始响应: %1").arg(QString::fromUtf8(*data));
                fail(*reply.error);
                return;
            }
            if (!reply.isObject) {
                fail(downloadError(AFFileOperationErrorNoAddress, QStringLiteral("无法获取有效的下载地址")));
                return;
            }
            const QJsonObject &object = reply.object;
            qCInfo(lcFileOperation).noquote() << QStringLiteral("[getFileDownloadURL] 服务器响应: %1").arg(compact(object));
            // At this level a refusal is readable without decoding, so it is dealt with before
            // "data" is touched.
            if (!AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule)) {
                const qint64 code = AFReplyValue::integerValue(object.value(QLatin1String("errno")));
                QString text;
                // "msg" wins over "error", and an empty or non-text value is passed over: an empty
                // "msg" with "error" set to "expired" gives "expired". The fixed text below serves
                // when neither helps.
                for (const char *key : {"msg", "error"}) {
                    const QJsonValue v = object.value(QLatin1String(key));
                    if (text.isEmpty() && v.isString() && !v.toString().isEmpty())
                        text = v.toString();
                }
                if (text.isEmpty())
                    text = QStringLiteral("获取下载地址失败");
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[getFileDownloadURL] API请求失败 - 错误码: %1, 错误信息: %2").arg(code).arg(text);
                qCWarning(lcFileOperation).noquote() << QStringLiteral("[getFileDownloadURL] 完整响应: %1").arg(compact(object));
                fail(platform::Error(AFVexoAPIErrorDomain, int(code), text));
                return;
            }
            // "data" is text in M encoding, not an object. It is decoded to bytes and these are
            // parsed as a second, inner JSON reply.
            const QJsonValue encoded = object.value(QLatin1String("data"));
            if (!encoded.isString()) {
                fail(downloadError(AFFileOperationErrorBadData, QStringLiteral("服务器返回的data字段无效")));
                return;
            }
            const QByteArray encodedBytes = encoded.toString().toUtf8();
            const auto decoded = AFCryptoUtility::mVexoDecode(encodedBytes);
            if (!decoded) {
                fail(downloadError(AFFileOperationErrorDecodeFailed, QStringLiteral("MVexo解密失败")));
                return;
            }
            const JsonReply inner = parseJson(*decoded);
            if (inner.error) {
                fail(*inner.error);
                return;
            }
            // The service sends one member; the first is taken.
            if (!inner.isObject || inner.object.isEmpty() || !inner.object.begin().value().isObject()) {
                fail(downloadError(AFFileOperationErrorNoAddress, QStringLiteral("无法获取有效的下载地址")));
                return;
            }
            // The member's name is itself the file identifier: for {"42": {"file_name": "a.txt",
            // "url": {...}}} it is 42. QJsonObject keeps its keys sorted, so with several members
            // the first would be the lowest key and not the first one sent.
            const QString fileID = inner.object.begin().key();
            const QJsonObject entry = inner.object.begin().value().toObject();
            // A missing name stays an invalid variant, so the caller can tell it from a name that
            // is present but empty.
            const QVariant fileName = entry.contains(QLatin1String("file_name")) ? entry.value(QLatin1String("file_name")).toVariant()
                                                                                 : QVariant();
            // "url" occurs twice: the outer one is an object holding the address and the review
            // flags, the inner one is the address text.
            const QJsonValue urlValue = entry.value(QLatin1String("url"));
            if (!urlValue.isObject()) {
                fail(downloadError(AFFileOperationErrorNoAddress, QStringLiteral("无法获取有效的下载地址")));
                return;
            }
            const QJsonObject record = urlValue.toObject();
            const QJsonValue address = record.value(QLatin1String("url"));
            const bool violation = AFReplyValue::boolValue(record.value(QLatin1String("is_violation")), AFFileReplyBoolRule);
            const bool canAppeal = AFReplyValue::boolValue(record.value(QLatin1String("can_appeal")), AFFileReplyBoolRule);
            const bool inReview = AFReplyValue::boolValue(record.value(QLatin1String("is_inreview")), AFFileReplyBoolRule);
            // The most specific case comes first. With violation and appeal both set for file 42,
            // the text ends in "@@@&source_key=42", which carries the identifier inside the
            // message; swapping the first two branches would lose it.
            QString refusal;
            if (violation && canAppeal)
                refusal = QStringLiteral("文件含违规内容！@@@&source_key=%1").arg(fileID);
            else if (violation)
                refusal = QStringLiteral("文件含违规内容！");
            else if (inReview)
                refusal = QStringLiteral("文件正在审核中，暂时无法下载");
            const bool hasAddress = address.isString() && !address.toString().isEmpty();
            // An address outweighs the flags: a file flagged as in review that still comes with an
            // address is delivered. Flags without an address give the refusal text, and neither
            // flags nor address give the general error below.
            if (!refusal.isEmpty() && !hasAddress) {
                fail(platform::Error(AFVexoAPIErrorDomain, AFVexoAPIErrorDownloadRefused, refusal));
                return;
            }
            if (!hasAddress) {
                fail(downloadError(AFFileOperationErrorNoAddress, QStringLiteral("无法获取有效的下载地址")));
                return;
            }
            if (completion)
                completion(fileID, address.toString(), cookies, fileName, std::nullopt);
        });
}

// ---- folder structure --------------------------------------------------------------------------

std::optional<AFFileNodeList> AFFileOperationManager::parseFolderPageResponseData(const QByteArray &data,
                                                                                  const QString &dataType, qint64 page,
                                                                                  bool *hasNextPage, QString *rootFolderID,
                                                                                  platform::OptionalError *outError)
{
    // Failure is an empty optional with the reason in `outError`, if the caller gave one. An empty
    // list is a success without entries, so callers must test the optional and not the size.
    auto failWith = [&](const platform::Error &e) -> std::optional<AFFileNodeList> {
        if (outError)
            *outError = e;
        return std::nullopt;
    };
    // Cleared before any early return, so a failed or odd page cannot leave an old true value that
    // would keep a walk going.
    if (hasNextPage)
        *hasNextPage = false;
    if (data.isEmpty())
        return failWith(generalError(AFErrorServer, QStringLiteral("%1第%2页响应数据为空").arg(dataType).arg(page)));
    const JsonReply reply = parseJson(data);
    if (reply.error)
        return failWith(*reply.error);
    // Valid JSON that is not an object counts as an empty page. With the next-page flag still
    // false, the walk ends there without an error.
    if (!reply.isObject)
        return AFFileNodeList();
    const QJsonObject &object = reply.object;
    if (const auto refusal = errnoRefusal(object, QStringLiteral("获取%1第%2页失败").arg(dataType).arg(page)))
        return failWith(*refusal);
    const QJsonValue dataValue = object.value(QLatin1String("data"));
    if (!dataValue.isObject())
        return failWith(generalError(AFErrorServer, QStringLiteral("%1第%2页data对象格式错误").arg(dataType).arg(page)));
    const QJsonObject body = dataValue.toObject();
    const bool directories = dataType == QLatin1String("directories");
    // The root identifier is looked for in directory pages alone. A "root" that is not an object
    // leaves the caller's string untouched, whereas a root object without a usable "fid" sets it
    // to empty.
    if (directories && rootFolderID) {
        const QJsonValue root = body.value(QLatin1String("root"));
        if (root.isObject())
            *rootFolderID = AFReplyValue::textValue(root.toObject().value(QLatin1String("fid"))).value_or(QString());
    }
    const QJsonValue list = body.value(QLatin1String("list"));
    if (!list.isArray())
        return failWith(generalError(AFErrorServer, QStringLiteral("%1第%2页list数组格式错误").arg(dataType).arg(page)));
    if (hasNextPage)
        *hasNextPage = AFReplyValue::boolValue(body.value(QLatin1String("has_next_page")), AFFileReplyBoolRule);
    // Checked on the raw array, before a record is built for each entry, so an oversized page is
    // turned down before that work is done.
    if (auto tooMany = listingCeilingError(list.toArray().size()))
        return failWith(*tooMany);
    // Read from the reply's bytes: a folder's listing can hold thousands of entries.
    AFFileNodeList nodes = fileNodesFromReply(data, list.toArray(), AFFileNode::ReplyArray::DataList);
    // Entries of a directory listing are directories by definition, whatever their own members
    // say, so the flag is forced.
    if (directories) {
        for (const AFFileNodePtr &node : nodes)
            node->setIsDirectory(true);
    }
    return nodes;
}

// Reads an unpaged reply, where the list sits directly under "data" instead of in a "list" member
// inside it. There is no next-page flag and no root identifier here; refusals, the size ceiling
// and the meaning of an empty optional are as in the paged reader.
std::optional<AFFileNodeList> AFFileOperationManager::parseFolderResponseData(const QByteArray &data, const QString &dataType,
                                                                              platform::OptionalError *outError)
{
    auto failWith = [&](const platform::Error &e) -> std::optional<AFFileNodeList> {
        if (outError)
            *outError = e;
        return std::nullopt;
    };
    if (data.isEmpty())
        return failWith(generalError(AFErrorServer, QStringLiteral("%1响应数据为空").arg(dataType)));
    const JsonReply reply = parseJson(data);
    if (reply.error)
        return failWith(*reply.error);
    if (!reply.isObject)
        return AFFileNodeList();
    if (const auto refusal = errnoRefusal(reply.object, QStringLiteral("获取%1失败").arg(dataType)))
        return failWith(*refusal);
    const QJsonValue list = reply.object.value(QLatin1String("data"));
    if (!list.isArray())
        return failWith(generalError(AFErrorServer, QStringLiteral("%1数据格式错误").arg(dataType)));
    if (auto tooMany = listingCeilingError(list.toArray().size()))
        return failWith(*tooMany);
    AFFileNodeList nodes = fileNodesFromArray(list.toArray());
    if (dataType == QLatin1String("directories")) {
        for (const AFFileNodePtr &node : nodes)
            node->setIsDirectory(true);
    }
    return nodes;
}

// State of one stage, passed from page to page by shared pointer. Directories and files each start
// with a fresh one; sharing it between them would mix the two lists.
struct AFFileOperationManager::PageWalk {
    AFFileNodeList collected;
    QStringList previousPage; // the identities of the records of the page before
};

namespace {

// Order counts: the same records in another order give a different identity, so two pages match
// when they list the same entries in the same sequence. One entry looks like "42/abc/a.txt".
QStringList pageIdentity(const AFFileNodeList &nodes)
{
    QStringList identity;
    identity.reserve(nodes.size());
    for (const AFFileNodePtr &node : nodes)
        identity << node->fileID() + QLatin1Char('/') + node->pickCode() + QLatin1Char('/') + node->fileName();
    return identity;
}

// Carries the outcome of parsing one page to the step that continues the walk. When `nodes` is
// empty, `error` says why and the other members are not to be relied on.
struct ParsedPage {
    std::optional<AFFileNodeList> nodes;
    bool hasNext = false;
    QString root;
    platform::OptionalError error;
};

} // namespace

// Adds up file sizes and skips directories. Records must not be null here, as they are used
// without a test.
qint64 AFFileOperationManager::totalFileSize(const AFFileNodeList &files)
{
    qint64 total = 0;
    for (const AFFileNodePtr &file : files) {
        if (file->isDirectory())
            continue;
        qint64 sum = 0;
        // On overflow the sum is held at the limit instead of wrapping. Two numbers overflow only
        // when their signs agree, so the sign of the added size tells which limit applies: a total
        // 1 below the maximum plus 5 gives the maximum.
        if (__builtin_add_overflow(total, file->fileSize(), &sum))
            sum = file->fileSize() > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        total = sum;
    }
    return total;
}

// Fetches one page and, if more follow, calls itself for the next with the same walk and
// completion. The completion is called at the end of the chain, with the whole list or with an
// error.
void AFFileOperationManager::loadPage(const QString &pickCode, const QMap<QString, QString> &headers,
                                      const QString &dataType, qint64 page, std::shared_ptr<PageWalk> walk,
                                      PageStageCompletion completion)
{
    // Page kMaxFolderPages is still read; the one after it is refused. This bounds a service that
    // keeps promising another page, and what was collected is dropped, so a cut-off list is never
    // taken for a complete one.
    if (page > kMaxFolderPages) {
        qCWarning(lcFileOperation).noquote() << QStringLiteral("[文件夹结构] %1超过%2页，停止读取").arg(dataType).arg(kMaxFolderPages);
        completion({}, QString(), generalError(AFErrorServer, QStringLiteral("%1超过%2页，已停止读取").arg(dataType).arg(kMaxFolderPages)));
        return;
    }
    // `dataType` picks the endpoint, the parsing rules and the wording of errors. Anything but the
    // exact text "directories" is treated as files.
    const QString endpoint = proapi(dataType == QLatin1String("directories") ? QStringLiteral("/os_mac/ufile/downfolders")
                                                                             : QStringLiteral("/os_mac/ufile/downfiles"));
    // At 5000 entries per page, 12,000 entries take three pages if the service fills them: 5000,
    // 5000 and 2000.
    const QString url = QStringLiteral("%1?pickcode=%2&per_page=5000&page=%3")
                            .arg(endpoint, QString::fromLatin1(platform::percentEncode(pickCode)))
                            .arg(page);
    // The pending request holds no strong reference, so it does not keep the manager alive. Both
    // callbacks lock it again and report a cancellation if it is gone.
    std::weak_ptr<AFFileOperationManager> weak = weak_from_this();
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), headers, std::nullopt,
        [weak, pickCode, headers, dataType, page, walk, completion](const std::optional<QByteArray> &data,
                                                                    const platform::OptionalError &error) {
            if (!weak.lock()) {
                completion({}, QString(), generalError(AFErrorCancelled, QStringLiteral("操作已取消")));
                return;
            }
            if (error) {
                completion({}, QString(), error);
                return;
            }
            // A missing body becomes empty bytes, which the page parser reports as an empty
            // response, so it needs no branch of its own.
            const QByteArray bytes = data.value_or(QByteArray());
            // The parsing step captures copies of the bytes, type and page number, and touches
            // neither the manager nor the walk. Both belong to the second function, which
            // continues once the page is parsed; using the walk in the first would share it
            // between threads.
            parseOffMain<ParsedPage>(
                bytes.size(),
                [bytes, dataType, page] {
                    ParsedPage parsed;
                    parsed.nodes = parseFolderPageResponseData(bytes, dataType, page, &parsed.hasNext, &parsed.root,
                                                               &parsed.error);
                    return parsed;
                },
                [weak, pickCode, headers, dataType, page, walk, completion](const ParsedPage &parsed) {
                    // Locked afresh, because the manager may have gone while the page was being
                    // parsed.
                    const auto self = weak.lock();
                    if (!self) {
                        completion({}, QString(), generalError(AFErrorCancelled, QStringLiteral("操作已取消")));
                        return;
                    }
                    if (!parsed.nodes) {
                        completion({}, QString(), parsed.error);
                        return;
                    }
                    if (parsed.hasNext) {
                        // A page that says more follow must move the walk forward.
                        const QStringList identity = pageIdentity(*parsed.nodes);
                        // Tested before the comparison below: on page 1 the previous identity is
                        // still empty, so an empty page would otherwise be reported as a repeat.
                        if (parsed.nodes->isEmpty()) {
                            completion({}, QString(),
                                       generalError(AFErrorServer, QStringLiteral("%1第%2页为空，但服务器表示还有下一页").arg(dataType).arg(page)));
                            return;
                        }
                        // Catches a service that answers page after page with the same records.
                        // Just the neighbouring page is compared; longer cycles run into the page
                        // limit or the listing ceiling.
                        if (identity == walk->previousPage) {
                            completion({}, QString(),
                                       generalError(AFErrorServer, QStringLiteral("%1第%2页与上一页重复").arg(dataType).arg(page)));
                            return;
                        }
                        walk->previousPage = identity;
                        walk->collected.append(*parsed.nodes);
                        // The ceiling applies to the running total as well, since many pages that
                        // each fit can exceed it together. Testing here stops the walk before
                        // another request is sent.
                        if (auto tooMany = listingCeilingError(walk->collected.size())) {
                            completion({}, QString(), tooMany);
                            return;
                        }
                        // The next request leaves only after this page has been parsed and
                        // appended, which keeps the collected list in page order.
                        self->loadPage(pickCode, headers, dataType, page + 1, walk, completion);
                        return;
                    }
                    // The last page skips the empty and repeat tests: an empty one is normal here
                    // and is how an empty folder ends, with an empty list and no error.
                    walk->collected.append(*parsed.nodes);
                    if (auto tooMany = listingCeilingError(walk->collected.size())) {
                        completion({}, QString(), tooMany);
                        return;
                    }
                    // The root identifier is the one read from this final page; earlier pages'
                    // values are not kept.
                    completion(walk->collected, parsed.root, std::nullopt);
                });
        });
}

// Starts at page 1 with a new walk, so it can be called again without leftovers from an earlier
// run.
void AFFileOperationManager::loadAllDirectoriesWithPickCode(const QString &pickCode, const QMap<QString, QString> &headers,
                                                            PageStageCompletion completion)
{
    loadPage(pickCode, headers, QStringLiteral("directories"), 1, std::make_shared<PageWalk>(), std::move(completion));
}

// Same walk on the files endpoint. The root identifier it reports is empty, because the page
// parser fills it for directories alone.
void AFFileOperationManager::loadAllFilesWithPickCode(const QString &pickCode, const QMap<QString, QString> &headers,
                                                      PageStageCompletion completion)
{
    loadPage(pickCode, headers, QStringLiteral("files"), 1, std::make_shared<PageWalk>(), std::move(completion));
}

void AFFileOperationManager::getFolderCompleteStructure(const QString &pickCode, FolderStructureCompletion completion)
{
    auto done = guarded(std::move(completion));
    if (pickCode.isEmpty()) {
        done({}, {}, 0, QString(), generalError(AFErrorInvalidArgument, QStringLiteral("pickCode参数无效")));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        done({}, {}, 0, QString(), generalError(AFErrorNotLoggedIn, QStringLiteral("用户未登录，无法获取文件夹结构")));
        return;
    }
    // Built once and captured, so both stages go out with the same cookies even if the signed-in
    // user changes between them.
    const QMap<QString, QString> headers{{QStringLiteral("Cookie"), AFLoginCookieHeader(user)}};
    std::weak_ptr<AFFileOperationManager> weak = weak_from_this();
    // The stages run in sequence, not side by side: the files are requested after the last
    // directory page, and the directories and root are carried along in the captures.
    loadAllDirectoriesWithPickCode(pickCode, headers, [weak, pickCode, headers, done](const AFFileNodeList &directories,
                                                                                       const QString &root,
                                                                                       const platform::OptionalError &error) {
        if (error) {
            done({}, {}, 0, QString(), error);
            return;
        }
        const auto self = weak.lock();
        if (!self)
            return;
        self->loadAllFilesWithPickCode(pickCode, headers, [directories, root, done](const AFFileNodeList &files, const QString &,
                                                                                  const platform::OptionalError &fileError) {
            if (fileError) {
                // The directory stage has already succeeded, so its list and the root are still
                // handed over with the error. A caller must look at the error first and not take a
                // filled directory list for success.
                done({}, directories, 0, root, fileError);
                return;
            }
            // Files come before directories in the result, the reverse of the order in which they
            // were loaded. The size is taken from the file list.
            done(files, directories, totalFileSize(files), root, std::nullopt);
        });
    });
}

// ---- video play data ---------------------------------------------------------------------------

QByteArray AFFileOperationManager::videoMultipartBody(const QString &boundary, const QByteArray &encoded)
{
    // Builds a form with a single part named "data". The empty line after the disposition ends the
    // part's headers, and the final boundary carries two extra dashes to close the form.
    // `boundary` must be the same text as in the Content-Type header and must not occur in the
    // encoded bytes, or the receiver would split the body in the wrong place.
    QByteArray body;
    body += "--" + boundary.toUtf8() + "\r\n";
    body += "Content-Disposition: form-data; name=\"data\"\r\n\r\n";
    body += encoded;
    body += "\r\n";
    body += "--" + boundary.toUtf8() + "--\r\n";
    return body;
}

// An empty share identifier selects the road for the user's own files.
void AFFileOperationManager::getVideoPlayURL(const QString &pickCode, VideoCompletion completion)
{
    getVideoPlayURL(pickCode, QString(), std::move(completion));
}

void AFFileOperationManager::getVideoPlayURL(const QString &pickCode, const QString &shareID, VideoCompletion completion)
{
    // Nothing is sent when nobody waits for the answer. This also lets all code below call the
    // completion without testing it.
    if (!completion)
        return;
    if (pickCode.isEmpty()) {
        completion({}, videoError(AFFileOperationNoPickCode, QStringLiteral("pickCode不能为空")));
        return;
    }
    const auto user = signedInUser();
    if (!user) {
        completion({}, videoError(AFFileOperationNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    const QString cookie = AFLoginCookieHeader(user);

    // Shared videos take another host, a GET with a plain query, and a reply that is not encoded.
    // This branch must return before the encoded road below, or two requests would be sent.
    if (!shareID.isEmpty()) {
        const QueryItems query{{QStringLiteral("pickcode"), pickCode},
                               {QStringLiteral("share_id"), shareID},
                               {QStringLiteral("platform"), QStringLiteral("weixin")}};
        const QString url = withQuery(AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/files/video")), query);
        qCInfo(lcFileOperation).noquote() << QStringLiteral("🎥 [共享视频] 请求URL: %1").arg(url);
        qCInfo(lcFileOperation).noquote() << QStringLiteral("🎥 [共享视频] 请求参数: %1").arg(queryText(query));
        AFNetworkManager::sharedManager()->sendRequest(
            url, QStringLiteral("GET"), {{QStringLiteral("Cookie"), cookie}}, std::nullopt,
            [completion, pickCode, shareID](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                if (error) {
                    qCWarning(lcFileOperation).noquote() << QStringLiteral("🔴 [共享视频] 网络请求失败: %1").arg(error->localizedDescription);
                    completion({}, error);
                    return;
                }
                const JsonReply reply = parseJson(data.value_or(QByteArray()));
                if (reply.error) {
                    qCWarning(lcFileOperation).noquote() << QStringLiteral("🔴 [共享视频] 解析响应失败: %1").arg(reply.error->localizedDescription);
                    completion({}, reply.error);
                    return;
                }
                if (!reply.isObject) {
                    completion({}, videoError(AFFileOperationUnreadableReply, QStringLiteral("处理响应失败")));
                    return;
                }
                const QJsonObject &object = reply.object;
                const bool hasState = object.contains(QLatin1String("state"));
                qCInfo(lcFileOperation).noquote() << QStringLiteral("🎥 [共享视频] 响应状态: %1")
                                                         .arg(hasState ? QStringLiteral("成功") : QStringLiteral("失败"));
                if (!hasState) {
                    qCWarning(lcFileOperation).noquote() << QStringLiteral("🔴 [共享视频] 错误信息: %1").arg(object.value(QLatin1String("error")).toString());
                    qCWarning(lcFileOperation).noquote() << QStringLiteral("🔴 [共享视频] 错误码: %1").arg(AFReplyValue::integerValue(object.value(QLatin1String("errNo"))));
                }
                // The play data is the complete reply text here, while the road below passes on
                // the decoded "data" member alone, so a consumer has to expect two shapes.
                // Dereferencing `data` is sound at this point, since absent bytes could not have
                // produced an object with "state" true.
                if (AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule)) {
                    completion({{QStringLiteral("playData"), QString::fromUtf8(*data)},
                                {QStringLiteral("pickcode"), pickCode},
                                {QStringLiteral("shareID"), shareID}},
                               std::nullopt);
                    return;
                }
                // "errNo" and "errno" are different keys in JSON. The second is read when the
                // first gives 0, so a reply with just "errno" 20 reports 20.
                qint64 code = AFReplyValue::integerValue(object.value(QLatin1String("errNo")));
                if (code == 0)
                    code = AFReplyValue::integerValue(object.value(QLatin1String("errno")));
                completion({}, videoError(int(code), replyErrorText(object, QStringLiteral("获取视频播放地址失败"))));
            });
        return;
    }

    // Parameters travel as one JSON object, which is encoded as a whole and placed in the form's
    // single part.
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("app")},
                                                      {QStringLiteral("user_id"), userIdentifier(user)},
                                                      {QStringLiteral("pickcode"), pickCode},
                                                      {QStringLiteral("definition_filter"), QStringLiteral("1")},
                                                      {QStringLiteral("appversion"), shortVersion()}})
                                .toJson(QJsonDocument::Compact);
    // The encoded bytes are used directly in the body, unlike on the download road, where encoding
    // is left to the network manager.
    const auto encoded = AFCryptoUtility::mVexoEncode(json);
    if (!encoded) {
        completion({}, videoError(AFFileOperationEncodeFailed, QStringLiteral("参数编码失败")));
        return;
    }
    // A new random boundary for each request makes a clash with the encoded content practically
    // impossible. It is stored once because the header and the body both need it.
    const QString boundary = QStringLiteral("Boundary-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    auto onReply = [completion, pickCode](const QJsonObject &object) {
        if (!AFReplyValue::boolValue(object.value(QLatin1String("state")), AFFileReplyBoolRule)) {
            completion({}, videoError(int(AFReplyValue::integerValue(object.value(QLatin1String("errno")))),
                                      replyErrorText(object, QStringLiteral("获取视频播放地址失败"))));
            return;
        }
        // Missing and non-text play data get separate error codes, and both are ruled out before
        // decoding is tried.
        if (!object.contains(QLatin1String("data"))) {
            completion({}, videoError(AFFileOperationNoData, QStringLiteral("响应数据为空")));
            return;
        }
        const QJsonValue playData = object.value(QLatin1String("data"));
        if (!playData.isString()) {
            completion({}, videoError(AFFileOperationUnreadableReply, QStringLiteral("播放数据不是文本")));
            return;
        }
        const auto decoded = AFCryptoUtility::mVexoDecode(playData.toString().toUtf8());
        if (!decoded) {
            completion({}, videoError(AFFileOperationDecodeFailed, QStringLiteral("解码播放数据失败")));
            return;
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The target must be a QString and not auto: the decoder does its work on conversion, so
        // hasError() would otherwise be asked before anything was decoded. QString::fromUtf8 would
        // replace bad bytes without a word and pass damaged play data on.
        const QString text = utf8(*decoded);
        if (utf8.hasError()) {
            completion({}, videoError(AFFileOperationUnreadableReply, QStringLiteral("播放数据不是UTF-8文本")));
            return;
        }
        // No "shareID" entry is present on this road, which lets a caller tell the two results
        // apart.
        completion({{QStringLiteral("playData"), text}, {QStringLiteral("pickcode"), pickCode}}, std::nullopt);
    };
    AFNetworkManager::sharedManager()->sendRequest(
        proapi(QStringLiteral("/os_mac/video/play")), QStringLiteral("POST"),
        {{QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=%1").arg(boundary)},
         {QStringLiteral("Cookie"), cookie}},
        videoMultipartBody(boundary, *encoded),
        jsonObjectReply([completion](const platform::OptionalError &error) { completion({}, error); },
                        videoError(AFFileOperationUnreadableReply, QStringLiteral("处理响应失败")), onReply));
}
