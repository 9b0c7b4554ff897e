// The encoded road of the stand-in service: an echo on every role that decodes what the client
// EC-encoded, checks its k_ec token, and answers encoded when the request was.
#include "tools/standin/codec.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

void installCodecEndpoints(VexoService &service)
{
    const auto echo = [](const httplib::Request &request, httplib::Response &response) {
        const std::string token = request.has_param("k_ec") ? request.get_param_value("k_ec") : std::string();
        std::string plain;
        bool decodable = true;
        if (request.method == "POST") {
            if (token.empty()) {
                plain = request.body;
            } else if (auto decoded = codec::ecDecode(request.body)) {
                plain = *decoded;
            } else {
                decodable = false;
            }
        } else {
            // A GET's query travels readable; its token covers everything before "k_ec".
            const auto question = request.target.find('?');
            plain = question == std::string::npos ? std::string() : request.target.substr(question + 1);
            const auto k = plain.rfind("k_ec=");
            if (k != std::string::npos)
                plain.erase(k == 0 ? 0 : k - 1);
        }
        const bool tokenValid = token.empty() || (decodable && codec::ecToken(plain) == token);
        const QJsonObject body{{QStringLiteral("state"), decodable && tokenValid},
                               {QStringLiteral("encoded"), !token.empty()},
                               {QStringLiteral("plain"), QString::fromStdString(plain)}};
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        response.status = 200;
        response.set_content(token.empty() ? json.toStdString() : codec::ecEncode(json.toStdString()),
                             token.empty() ? "application/json; charset=utf-8" : "application/octet-stream");
    };
    for (const QString &role : VexoService::roles()) {
        service.route(role, QStringLiteral("GET"), QStringLiteral("/_standin/ec/echo"), echo);
        service.route(role, QStringLiteral("POST"), QStringLiteral("/_standin/ec/echo"), echo);
    }
}

} // namespace standin
