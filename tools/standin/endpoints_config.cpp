// The country-code config host of the stand-in service: GET /api/1.0/web/1.0/config/getMobileConfig.
//
// The reply is {"state": 1, "data": {<region>: {"name": .., "code": ..}, ...}} with the calling
// codes without their plus sign. A test or a local run may replace the whole body through the
// service state value "config.mobile_config" (a JSON text), e.g. to answer a malformed list.
#include "tools/standin/service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

namespace {

QByteArray defaultMobileConfig()
{
    struct Entry {
        const char *region;
        const char *name;
        const char *code;
    };
    static const Entry entries[] = {
        {"CN", "中国", "86"},          {"HK", "香港(中国)", "852"}, {"MO", "澳门(中国)", "853"},
        {"TW", "台湾(中国)", "886"},   {"US", "美国", "1"},         {"CA", "加拿大", "1"},
        {"KR", "韩国", "82"},          {"GB", "英国", "44"},        {"JP", "日本", "81"},
        {"SG", "新加坡", "65"},        {"AU", "澳大利亚", "61"},    {"DE", "德国", "49"},
        {"FR", "法国", "33"},          {"MY", "马来西亚", "60"},    {"TH", "泰国", "66"},
        {"NZ", "新西兰", "64"},        {"IT", "意大利", "39"},      {"ES", "西班牙", "34"},
        {"RU", "俄罗斯", "7"},         {"IN", "印度", "91"},
    };
    QJsonObject data;
    for (const Entry &entry : entries)
        data.insert(QString::fromLatin1(entry.region),
                    QJsonObject{{QStringLiteral("name"), QString::fromUtf8(entry.name)},
                                {QStringLiteral("code"), QString::fromLatin1(entry.code)}});
    const QJsonObject body{{QStringLiteral("state"), 1}, {QStringLiteral("data"), data}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

void installConfigEndpoints(VexoService &service)
{
    ServiceState *state = &service.state();
    service.route(QStringLiteral("config"), QStringLiteral("GET"),
                  QStringLiteral("/api/1\\.0/web/1\\.0/config/getMobileConfig"),
                  [state](const httplib::Request &, httplib::Response &response) {
                      QByteArray body;
                      {
                          std::lock_guard<std::mutex> lock(state->mutex);
                          const auto it = state->values.find(QStringLiteral("config.mobile_config"));
                          if (it != state->values.end())
                              body = it->second.toString().toUtf8();
                      }
                      replyJson(response, body.isEmpty() ? defaultMobileConfig() : body);
                  });
}

} // namespace standin
