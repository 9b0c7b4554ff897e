// The label requests of the webapi host: the user's labels and the files of one label.
#include "net/AFNetworkManager.h"

#include "model/AFErrors.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

using Role = AFServiceHosts::Role;

// The parsed reply, or the JSON error.
QVariant parseReply(const QByteArray &data, platform::OptionalError &error)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError || document.isNull()) {
        error = platform::Error(QStringLiteral("NSCocoaErrorDomain"), 3840, parse.errorString());
        return {};
    }
    return document.toVariant();
}

} // namespace

AFNetworkManager::TaskPtr AFNetworkManager::getLabelListWithKeyword(const QString &keyword, qint64 limit,
                                                                    LabelListCompletion completion)
{
    platform::QueryItems query;
    if (!keyword.isEmpty())
        query.append({QStringLiteral("keyword"), keyword});
    query.append({QStringLiteral("limit"), QString::number(limit < 1 ? AFLabelDefaultLimit : limit)});
    const QUrl url = platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, QStringLiteral("/label/list")), query);
    return sendRequest(url.toString(QUrl::FullyEncoded), QStringLiteral("GET"), {}, std::nullopt,
                       [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                           if (!completion)
                               return;
                           if (error || !data) {
                               completion(std::nullopt, error ? error : platform::Error(AFErrorDomain, -1, QStringLiteral("获取标签列表失败")));
                               return;
                           }
                           platform::OptionalError parseError;
                           const QVariantMap reply = parseReply(*data, parseError).toMap();
                           if (parseError) {
                               completion(std::nullopt, parseError);
                               return;
                           }
                           if (reply.value(QStringLiteral("state")).toBool()) {
                               completion(reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("list")).toList(), std::nullopt);
                               return;
                           }
                           const QString message = reply.value(QStringLiteral("message")).toString();
                           completion(std::nullopt, platform::Error(AFErrorDomain, reply.value(QStringLiteral("code")).toInt(),
                                                                    message.isEmpty() ? QStringLiteral("获取标签列表失败") : message));
                       });
}

AFNetworkManager::TaskPtr AFNetworkManager::getFilesWithLabelID(const QString &labelID, qint64 offset, qint64 limit,
                                                                ResultCompletion completion)
{
    const platform::QueryItems query{{QStringLiteral("label_id"), labelID},
                                     {QStringLiteral("offset"), QString::number(offset)},
                                     {QStringLiteral("limit"), QString::number(limit < 1 ? AFLabelDefaultLimit : limit)},
                                     {QStringLiteral("o"), QStringLiteral("user_ptime")},
                                     {QStringLiteral("asc"), QStringLiteral("0")},
                                     {QStringLiteral("fc_mix"), QStringLiteral("0")},
                                     {QStringLiteral("format"), QStringLiteral("json")}};
    const QUrl url = platform::urlByAppendingQueryItems(AFServiceHosts::url(Role::WebAPI, QStringLiteral("/label/files")), query);
    return sendRequest(url.toString(QUrl::FullyEncoded), QStringLiteral("GET"), {}, std::nullopt,
                       [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                           if (!completion)
                               return;
                           if (error || !data) {
                               completion(QVariant(), error ? error : platform::Error(AFErrorDomain, -1, QStringLiteral("加载标签文件失败")));
                               return;
                           }
                           platform::OptionalError parseError;
                           const QVariant reply = parseReply(*data, parseError);
                           if (parseError)
                               completion(QVariant(), parseError);
                           else
                               completion(reply, std::nullopt);
                       });
}
