#include "social/AFSocialNewestRequest.h"

#include "net/AFNetworkManager.h"

void AFSocialNewestRequest::get(QObject *owner, const QString &url, Handler handler)
{
    const quint64 request = ++*m_latest;
    std::weak_ptr<quint64> latest = m_latest;
    QPointer<QObject> guard(owner);
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt,
        [guard, latest, request, handler](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            const auto newest = latest.lock();
            if (!guard || !newest || *newest != request)
                return;
            handler(data, error);
        });
}
