// The version-check host of the stand-in service: GET /1/mac/1.0.0/api/getVer.
//
// The reply names the version kept in the service state ("upgrade.version_code", default
// "1.0.0", the application's own, so that a local run sees no update) with its type
// ("upgrade.version_type", default 0), address, size and notes. A request without the token
// parameters gets {"state": false}.
#include "tools/standin/service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

void installUpgradeEndpoints(VexoService &service)
{
    ServiceState *state = &service.state();
    service.route(QStringLiteral("version"), QStringLiteral("GET"), QStringLiteral("/1/mac/1\\.0\\.0/api/getVer"),
                  [state](const httplib::Request &request, httplib::Response &response) {
                      const bool complete = request.get_param_value("ac") == "get" && request.has_param("time")
                                            && request.has_param("token") && request.has_param("app_os");
                      if (!complete) {
                          replyJson(response, R"({"state":false,"error":"bad request"})");
                          return;
                      }
                      QVariant code;
                      QVariant type;
                      {
                          std::lock_guard<std::mutex> lock(state->mutex);
                          const auto c = state->values.find(QStringLiteral("upgrade.version_code"));
                          code = c == state->values.end() ? QVariant(QStringLiteral("1.0.0")) : c->second;
                          const auto t = state->values.find(QStringLiteral("upgrade.version_type"));
                          type = t == state->values.end() ? QVariant(0) : t->second;
                      }
                      const QJsonObject data{
                          {QStringLiteral("version_code"), QJsonValue::fromVariant(code)},
                          {QStringLiteral("version_url"), QStringLiteral("https://www.vexo.com/download/Halvern.dmg")},
                          {QStringLiteral("version_size"), 52428800},
                          {QStringLiteral("version_desc"), QStringLiteral("1. 性能优化\n2. 问题修复")},
                          {QStringLiteral("version_type"), QJsonValue::fromVariant(type)},
                      };
                      const QJsonObject body{{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
                      replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact));
                  });
}

} // namespace standin
