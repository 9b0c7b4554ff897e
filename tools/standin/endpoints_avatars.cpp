// Users' avatar pictures, on the service's thumbnail host (and, for the run command, on the
// object store's https host as well); the user records' "face" addresses point here. Every request is recorded with its headers like any other (VexoService::requests).
//
//   GET /face/<name>.png                 a 90 × 60 PNG made from the name (not square on purpose)
//   GET /face/stall/<name>.png?seconds=N answers the same picture only after N seconds (default
//                                        2, at most 10): a server that does not answer in time
//   GET /face/html/<name>.png            200 with an HTML body
#include "tools/standin/endpoints_avatars.h"
#include "tools/standin/http_server.h"
#include "tools/standin/png_image.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace standin {

namespace {

constexpr int kAvatarWidth = 90;
constexpr int kAvatarHeight = 60;
constexpr int kDefaultStallSeconds = 2;
constexpr int kMaximumStallSeconds = 10;

void replyAvatar(const httplib::Request &request, httplib::Response &response)
{
    const QByteArray png = makePngImage("face-" + QByteArray::fromStdString(request.matches[1].str()), kAvatarWidth, kAvatarHeight);
    response.status = 200;
    response.set_content(png.constData(), size_t(png.size()), "image/png");
}

} // namespace

namespace {

// The three routes, on whatever adds them (a role of the service or a server of its own).
template <typename AddRoute>
void addAvatarRoutes(AddRoute route)
{
    route(QStringLiteral("/face/([A-Za-z0-9_-]+)\\.png"), replyAvatar);
    route(QStringLiteral("/face/stall/([A-Za-z0-9_-]+)\\.png"), [](const httplib::Request &request, httplib::Response &response) {
        int seconds = kDefaultStallSeconds;
        if (request.has_param("seconds"))
            seconds = std::clamp(std::atoi(request.get_param_value("seconds").c_str()), 0, kMaximumStallSeconds);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        replyAvatar(request, response);
    });
    route(QStringLiteral("/face/html/([A-Za-z0-9_-]+)\\.png"), [](const httplib::Request &, httplib::Response &response) {
        response.status = 200;
        response.set_content(kNotAnImageBody, "text/html; charset=utf-8");
    });
}

} // namespace

void installAvatarEndpoints(VexoService &service)
{
    addAvatarRoutes([&](const QString &pattern, HttpServer::Handler handler) {
        service.route(QStringLiteral("thumb"), QStringLiteral("GET"), pattern, std::move(handler));
    });
}

void installAvatarRoutes(HttpServer &server)
{
    addAvatarRoutes([&](const QString &pattern, HttpServer::Handler handler) {
        server.route(QStringLiteral("GET"), pattern, std::move(handler));
    });
}

} // namespace standin
