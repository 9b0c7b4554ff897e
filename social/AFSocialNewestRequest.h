#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// GET requests of one list through the service client, of which only the newest counts: a reply
// to a request that a later one has replaced is dropped, so overlapping loads end with the last
// load's answer on screen whatever order the replies arrive in.
class AFSocialNewestRequest {
public:
    using Handler = std::function<void(const std::optional<QByteArray> &data, const platform::OptionalError &error)>;

    // `handler` runs on the main queue while `owner` lives, unless another get() followed.
    void get(QObject *owner, const QString &url, Handler handler);

private:
    std::shared_ptr<quint64> m_latest = std::make_shared<quint64>(0);
};
