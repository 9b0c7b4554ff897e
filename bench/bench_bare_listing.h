#pragma once
// The bare request loop the family share benchmarks compare with: the pages of one shared folder
// fetched on a plain QNetworkAccessManager, each reply parsed and its entries appended, until a
// short page or the announced count.
#include "bench/bench_stats.h"
#include "share/AFFamilyShareRules.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <functional>

namespace bench {

struct BareListing {
    double milliseconds = 0;
    qsizetype entries = 0;
};

inline BareListing bareShareListing(const QString &shareID, const QString &folderID, const QString &cookie, qint64 pageSize)
{
    QNetworkAccessManager manager;
    QJsonArray entries;
    qint64 offset = 0;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    std::function<void()> next = [&] {
        QNetworkRequest request(QUrl(AFFamilyShareRules::folderListAddress(shareID, folderID, offset, pageSize)));
        request.setRawHeader("Cookie", cookie.toUtf8());
        QNetworkReply *reply = manager.get(request);
        QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
            const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
            reply->deleteLater();
            const QJsonArray page = body.value(QLatin1String("data")).toArray();
            for (const QJsonValue &entry : page)
                entries.append(entry);
            offset += page.size();
            if (page.size() < pageSize || entries.size() >= body.value(QLatin1String("count")).toInteger())
                done = true;
            else
                next();
        });
    };
    next();
    spinUntil([&] { return done; });
    return {msSince(clock), entries.size()};
}

} // namespace bench
