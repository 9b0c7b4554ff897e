/*
 * Answers picture requests from three fixed GET routes, all registered in the constructor on one
 * HttpServer that the object owns. The handlers capture nothing, so a reply depends on the request
 * alone. The remaining methods forward to that server, which holds the address and the recorded
 * requests, and destruction stops it.
 */
#include "tools/standin/image_server.h"

#include "tools/standin/png_image.h"

#include <httplib.h>

namespace standin {

ImageServer::ImageServer()
{
    HttpServer::Options options;
    options.role = QStringLiteral("images");
    options.keepAliveSeconds = 1;
    m_server = std::make_unique<HttpServer>(options);
    // Group 1 is the name without its extension: /images/cat_1.png gives cat_1, while a name
    // holding a slash or a dot does not match.
    m_server->route(QStringLiteral("GET"), QStringLiteral("/images/([A-Za-z0-9_-]+)\\.png"),
                    [](const httplib::Request &request, httplib::Response &response) {
                        const QByteArray png = makePngImage(QByteArray::fromStdString(request.matches[1].str()));
                        response.status = 200;
                        response.set_content(png.constData(), size_t(png.size()), "image/png");
                    });
    m_server->route(QStringLiteral("GET"), QStringLiteral("/private/([A-Za-z0-9_-]+)\\.png"),
                    [](const httplib::Request &, httplib::Response &response) {
                        replyJson(response, R"({"state":false,"error":"login_expired","errno":990001})", 401);
                    });
    m_server->route(QStringLiteral("GET"), QStringLiteral("/_standin/not-an-image"),
                    [](const httplib::Request &, httplib::Response &response) {
                        response.status = 200;
                        response.set_content(kNotAnImageBody, "text/html; charset=utf-8");
                    });
}

ImageServer::~ImageServer() { stop(); }

bool ImageServer::start() { return m_server->start(); }

void ImageServer::stop() { m_server->stop(); }

QUrl ImageServer::baseUrl() const { return m_server->baseUrl(); }

QUrl ImageServer::url(const QString &pathAndQuery) const
{
    // Joined as text, so a query such as ?v=2 in pathAndQuery stays a query instead of being
    // escaped into the path.
    return QUrl(m_server->baseUrl().toString() + pathAndQuery);
}

QList<RecordedRequest> ImageServer::requests() const { return m_server->requests(); }

void ImageServer::clearRequests() { m_server->clearRequests(); }

} // namespace standin
