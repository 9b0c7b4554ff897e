// The video engine's play data: the request, the definitions it lists, the nearest definition to
// the user's preference, and the address that is opened.
#include "media/AFVideoPlayerModel.h"

#include "files/AFFileOperationManager.h"
#include "model/AFFileNode.h"
#include "model/AFLogRedaction.h"
#include "platform/percent_encoding.h"
#include "platform/user_defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

// Turns a file node into an address the player opens. A fetch asks the file manager for the play
// data and hands its answer to the context object's thread, where it is parsed into a map from
// definition code to address and a map of titles. The code nearest the wanted one is then chosen,
// a shared playlist's address gets its token, and the result is checked and loaded. The selection
// and the list of qualities read the maps that the parsing stored, so they depend on it having
// run. Failures along the way go to handleError with a code of their own.
Q_DECLARE_LOGGING_CATEGORY(lcVideoEngine)

namespace {

const QString kDefinitionPreference = QStringLiteral("VideoDefinitionNo");
// The title given to a lone address, whatever its real resolution: those branches read no title
// from the play data.
const QString kSingleAddressTitle = QStringLiteral("1080P");
// The video CDN's host name; only a log line depends on it.
const QString kVideoCDNHost = QStringLiteral("cdnfhnfile");

platform::Error playDataError(int code, const QString &text)
{
    return platform::Error(AFVideoPlayerErrorDomain, code, text);
}

// A definition code as the play data gives it: a number, or a text of one.
std::optional<qint64> definitionCode(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    bool ok = false;
    const qint64 code = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(code) : std::nullopt;
}

// The elements of a definition list that have both "url" and "definition".
void readDefinitionList(const QJsonArray &list, QMap<qint64, QString> &urls, QMap<qint64, QString> &titles)
{
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        if (!item.contains(QLatin1String("url")) || !item.contains(QLatin1String("definition")))
            continue;
        const auto code = definitionCode(item.value(QLatin1String("definition")));
        const QString url = item.value(QLatin1String("url")).toString();
        if (!code || url.isEmpty())
            continue;
        // A repeated definition keeps the later address. Its title changes only if the later
        // element has one, so a code can be in urls without being in titles.
        urls.insert(*code, url);
        if (item.contains(QLatin1String("title")))
            titles.insert(*code, item.value(QLatin1String("title")).toString());
    }
}

} // namespace

void AFVideoPlayerModel::fetchVideoURLForFileNode(const std::shared_ptr<AFFileNode> &node)
{
    if (!node)
        return;
    const QString shareID = node->shareID();
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎥 [视频播放器] 开始获取视频URL - pickCode: %1, shareID: %2")
                                           .arg(node->pickCode(), shareID.isEmpty() ? QStringLiteral("无") : shareID);
    // The request must not keep the engine alive, so the callback holds only a weak pointer. The
    // context is watched separately, because it is the object the call is posted to.
    std::weak_ptr<AFVideoPlayerModel> weak = weak_from_this();
    QPointer<QObject> context(m_context.get());
    AFFileOperationManager::sharedManager()->getVideoPlayURL(
        node->pickCode(), shareID, [weak, context](const QVariantMap &result, const platform::OptionalError &error) {
            // Every effect on the main thread, dropped when the engine has gone by then.
            auto apply = [weak, result, error] {
                if (const auto self = weak.lock())
                    self->handlePlayData(result, error);
            };
            if (context)
                QMetaObject::invokeMethod(context.data(), apply);
        });
}

void AFVideoPlayerModel::handlePlayData(const QVariantMap &result, const platform::OptionalError &error)
{
    // An error wins over any data that came with it.
    if (error) {
        handleError(*error);
        return;
    }
    if (!result.contains(QStringLiteral("playData"))) {
        handleError(playDataError(-10, QStringLiteral("播放数据为空")));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.value(QStringLiteral("playData")).toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        handleError(playDataError(-11, QStringLiteral("解析播放数据失败")));
        return;
    }
    const QJsonObject playData = document.object();
    // A missing or unreadable user_def counts as 0, which makes the lowest definition the nearest
    // one unless the user has a stored preference.
    m_userDefinedQuality = definitionCode(playData.value(QLatin1String("user_def"))).value_or(0);

    // Collected in locals first: a reply without any address leaves the maps of the previous one
    // as they were.
    QMap<qint64, QString> urls;
    QMap<qint64, QString> titles;
    const QJsonValue downloadURL = playData.value(QLatin1String("download_url"));
    const QJsonValue videoURL = playData.value(QLatin1String("video_url"));
    // The order is the priority: the first download_url entry, then video_url as one text, then
    // video_url as a list. The first two give a single entry under kSingleAddressDefinition.
    if (downloadURL.isArray() && !downloadURL.toArray().isEmpty()) {
        const QString address = downloadURL.toArray().first().toString();
        qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎬 [视频播放器] 使用download_url播放: %1").arg(AFRedactedLogText(address));
        if (!address.isEmpty()) {
            urls.insert(kSingleAddressDefinition, address);
            titles.insert(kSingleAddressDefinition, kSingleAddressTitle);
        }
    } else if (videoURL.isString() && !videoURL.toString().isEmpty()) {
        urls.insert(kSingleAddressDefinition, videoURL.toString());
        titles.insert(kSingleAddressDefinition, kSingleAddressTitle);
    } else if (videoURL.isArray()) {
        readDefinitionList(videoURL.toArray(), urls, titles);
    }
    // The last resort, reached whenever the branch taken above yielded nothing, for instance a
    // download_url list whose first entry is an empty text.
    if (urls.isEmpty() && playData.value(QLatin1String("down_url")).isArray())
        readDefinitionList(playData.value(QLatin1String("down_url")).toArray(), urls, titles);
    if (urls.isEmpty()) {
        handleError(playDataError(-12, QStringLiteral("未找到有效的播放地址")));
        return;
    }

    // Stored before the selection, which looks for its candidates in m_qualityURLs.
    m_qualityURLs = urls;
    m_qualityTitles = titles;
    m_hasPlayData = true;
    qint64 quality = selectBestQualityForUserPreference(m_userDefinedQuality);
    if (!m_qualityURLs.contains(quality))
        quality = m_qualityURLs.firstKey();
    m_currentQuality = quality;
    m_currentVideoURL = m_qualityURLs.value(quality);

    QString address = m_currentVideoURL;
    // Strict parsing makes a malformed address invalid instead of repairing it, so it ends in
    // error -13 below.
    QUrl url(address, QUrl::StrictMode);
    const QString shareID = result.value(QStringLiteral("shareID")).toString();
    if (!shareID.isEmpty()) {
        // Only shared files carry a shareID in the result, and only their m3u8 addresses take the
        // token. It goes into the local url alone; m_currentVideoURL keeps the address as the play
        // data gave it.
        if (playData.contains(QLatin1String("token")) && playData.contains(QLatin1String("token_time"))
            && address.contains(QLatin1String("m3u8"))) {
            qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎬 [视频播放器] 为共享m3u8视频添加token参数");
            const QJsonValue tokenTime = playData.value(QLatin1String("token_time"));
            // The token time may be a number or a text. A number is written as a whole number,
            // since a plain double conversion could turn a large timestamp into exponent form.
            const QString timeText = tokenTime.isDouble() ? QString::number(qint64(tokenTime.toDouble())) : tokenTime.toString();
            url = platform::urlByAppendingQueryItems(url, {{QStringLiteral("token"), playData.value(QLatin1String("token")).toString()},
                                                           {QStringLiteral("token_time"), timeText}});
        } else if (address.contains(kVideoCDNHost)) {
            qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎬 [视频播放器] 使用download_url直接播放，无需添加token");
        }
    }
    const QString scheme = url.scheme().toLower();
    // Checked after the token was added, so it is the final address that has to be http or https
    // with a host.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        handleError(playDataError(-13, QStringLiteral("无效的视频URL")));
        return;
    }
    qCInfo(lcVideoEngine).noquote() << QStringLiteral("🎥 [视频播放器] 准备播放视频URL: %1").arg(AFRedactedLogText(url.toString()));
    loadVideoWithURL(url);
}

// Returns the key of m_qualityURLs with the smallest distance to the wanted code. With codes 1, 2
// and 4 and a wanted 3, the distances are 2, 1 and 1: 2 replaces 1, and 4 does not replace 2.
qint64 AFVideoPlayerModel::selectBestQualityForUserPreference(qint64 preference) const
{
    // Without this return the loop would leave best empty and the dereference at the end would be
    // undefined.
    if (m_qualityURLs.isEmpty())
        return preference;
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(kDefinitionPreference);
    // The stored preference outranks the one from the play data. Testing the object for null tells
    // "never set" from a stored 0, which integerForKey alone could not.
    const qint64 wanted = stored.isNull() ? preference : platform::UserDefaults::standardUserDefaults().integerForKey(kDefinitionPreference);
    std::optional<qint64> best;
    for (const qint64 code : m_qualityURLs.keys()) {
        if (!best) {
            best = code;
            continue;
        }
        const qint64 distance = qAbs(code - wanted);
        const qint64 bestDistance = qAbs(*best - wanted);
        // Keys run upwards: at equal distance the one below the preference came first and stays.
        if (distance < bestDistance)
            best = code;
    }
    return *best;
}

QList<qint64> AFVideoPlayerModel::availableQualities() const
{
    // Until play data has arrived, a fixed set of codes stands in for the real ones.
    if (!m_hasPlayData)
        return {0, 1, 2};
    QList<qint64> codes = m_qualityURLs.keys();
    // The map's keys run upwards; reversed, the highest code comes first.
    std::reverse(codes.begin(), codes.end());
    return codes;
}

// Works on its argument alone, in a nested shape (video_info, then play_infos) unlike the one
// handlePlayData parses, and touches none of the stored maps. An empty text means there was no
// list to choose from or the chosen entry has no address.
QString AFVideoPlayerModel::getVideoURLFromData(const QVariantMap &data, qint64 quality)
{
    const QVariant info = data.value(QStringLiteral("video_info"));
    if (!info.isValid())
        return QString();
    const QVariantList playInfos = info.toMap().value(QStringLiteral("play_infos")).toList();
    if (playInfos.isEmpty())
        return QString();
    for (const QVariant &element : playInfos) {
        const QVariantMap item = element.toMap();
        if (item.value(QStringLiteral("definition")).toLongLong() == quality)
            return item.value(QStringLiteral("url")).toString();
    }
    // No entry has the wanted definition: the first one is used rather than none.
    return playInfos.first().toMap().value(QStringLiteral("url")).toString();
}
