// The cloud download client's link utilities: which links it takes, their kind, name and
// temporary task ID, and the text of a refused add.
#include "offline/AFOfflineManager.h"

#include "offline/AFOffline_p.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kMagnet = QStringLiteral("magnet:");
const QString kED2K = QStringLiteral("ed2k://");

QString unescaped(const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

} // namespace

bool AFOfflineManager::isValidDownloadURL(const QString &url)
{
    if (url.isEmpty())
        return false;
    const QString lower = url.toLower();
    for (const char *prefix : {"http://", "https://", "ftp://"}) {
        if (lower.startsWith(QLatin1String(prefix))) {
            const QUrl parsed(url, QUrl::StrictMode);
            return parsed.isValid() && !parsed.host().isEmpty();
        }
    }
    for (const char *prefix : {"magnet:", "ed2k://", "thunder://"}) {
        if (lower.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

qint64 AFOfflineManager::taskTypeForURL(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(kMagnet))
        return AFOfflineTask::TypeMagnet;
    if (lower.startsWith(kED2K))
        return AFOfflineTask::TypeED2K;
    if (lower.endsWith(QLatin1String(".torrent")))
        return AFOfflineTask::TypeTorrent;
    return AFOfflineTask::TypeLink;
}

std::optional<QString> AFOfflineManager::extractTaskNameFromURL(const QString &url)
{
    if (url.startsWith(kMagnet)) {
        const qsizetype question = url.indexOf(QLatin1Char('?'));
        if (question < 0)
            return std::nullopt;
        // The first "dn" wins: "magnet:?xt=u&dn=My%20File" gives "My File".
        const QUrlQuery query(url.mid(question + 1));
        for (const auto &item : query.queryItems(QUrl::PrettyDecoded)) {
            if (item.first == QLatin1String("dn"))
                return unescaped(item.second);
        }
        return std::nullopt;
    }
    if (url.startsWith(kED2K)) {
        const QStringList parts = url.split(QLatin1Char('|'));
        if (parts.size() < 3)
            return std::nullopt;
        return unescaped(parts.at(2));
    }
    const QUrl parsed(url);
    if (!parsed.isValid() || url.isEmpty())
        return std::nullopt;
    // Stays encoded until the last segment is cut out, so an escaped slash does not split a name:
    // "/d/a%2Fb.zip" gives "a/b.zip".
    const QString path = parsed.path(QUrl::FullyEncoded);
    // Empty segments are skipped, so "/d/" gives "d", while a bare "/" leaves no name.
    const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (last.isEmpty())
        return std::nullopt;
    return unescaped(last);
}

QString AFOfflineManager::generateTaskIDFromURL(const QString &url)
{
    const double milliseconds = double(QDateTime::currentMSecsSinceEpoch());
    // Format 'f' without decimals writes plain digits, not an exponent. The same link asked for
    // twice within one millisecond gets the same ID.
    return QStringLiteral("temp_%1_%2").arg(QString::number(milliseconds, 'f', 0)).arg(quint64(qHash(url)));
}

QString AFOfflineManager::errorMessageFromResponse(const QVariantMap &response)
{
    return AFOfflineReplies::messageOf(response);
}
