#pragma once

#include "tools/standin/http_server.h"

#include <memory>

namespace standin {

// A picture server that is no role of the service: somebody else's host, as avatars, community
// pictures and addresses pasted by users point at. On its own port of 127.0.0.1; records every
// request with its headers.
//
//   GET /images/<name>.png    a small PNG made from the name
//   GET /private/<name>.png   401 with a JSON body whose error member reads "login_expired"
//   GET /_standin/not-an-image   200 with an HTML body
//   anything else             404
class ImageServer {
public:
    ImageServer();
    ~ImageServer();

    bool start();
    void stop();
    QUrl url(const QString &pathAndQuery) const;
    QUrl baseUrl() const;
    QList<RecordedRequest> requests() const;
    void clearRequests();

private:
    std::unique_ptr<HttpServer> m_server;
};

} // namespace standin
