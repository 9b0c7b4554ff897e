// The webapi endpoints of the older transfer components:
//  - GET /files/download?pickcode=<pick code>: {"state": true, "file_url": <download host address>}
//    for a file of the tree; {"state": false, "errno": 50003, "msg": "文件不存在"} otherwise;
//  - GET /config/transfer.json and /config/version.json: the documents a test set through
//    setTransferConfigurationDocument / setTransferVersionDocument, 404 while unset.
#include "tools/standin/endpoints_transfer.h"

#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

namespace {

// Each key ties a setter to its route: whether the service state has an entry under it decides
// between the document and a 404.
const QString kConfigurationKey = QStringLiteral("transfer.config.transfer_json");
const QString kVersionKey = QStringLiteral("transfer.config.version_json");

// Replaces any earlier document. The lock is needed because the route handlers look up the same
// map while answering.
void setDocument(VexoService &service, const QString &key, const QByteArray &document)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    // An empty document still creates an entry, so it counts as set and its path no longer answers
    // 404.
    state.values[key] = document;
}

void routeDocument(VexoService &service, const QString &path, const QString &key)
{
    // The handler keeps this pointer, so the state must stay in place for as long as the route can
    // be called. The document itself is looked up on every request, which lets a test set or
    // change it after installation.
    ServiceState *state = &service.state();
    // Escaping makes the dot in "transfer.json" match only a dot, and "$" stops longer paths from
    // matching.
    service.route(QStringLiteral("webapi"), QStringLiteral("GET"), QRegularExpression::escape(path) + QStringLiteral("$"),
                  [state, key](const httplib::Request &, httplib::Response &response) {
                      QByteArray body;
                      bool present = false;
                      {
                          // The lock covers just the lookup and the copy into `body`; the reply is
                          // written after it is released.
                          std::lock_guard<std::mutex> lock(state->mutex);
                          // Looked up with find because operator[] would insert an empty value,
                          // and the next request would then take the document as set.
                          const auto it = state->values.find(key);
                          if (it != state->values.end()) {
                              present = true;
                              body = it->second.toByteArray();
                          }
                      }
                      if (!present) {
                          response.status = 404;
                          return;
                      }
                      replyJson(response, body);
                  });
}

} // namespace

void setTransferConfigurationDocument(VexoService &service, const QByteArray &document)
{
    setDocument(service, kConfigurationKey, document);
}

void setTransferVersionDocument(VexoService &service, const QByteArray &document)
{
    setDocument(service, kVersionKey, document);
}

void installTransferEndpoints(VexoService &service)
{
    routeDocument(service, QStringLiteral("/config/transfer.json"), kConfigurationKey);
    routeDocument(service, QStringLiteral("/config/version.json"), kVersionKey);

    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    std::weak_ptr<DownloadHost> weakHost = DownloadHost::of(service);
    service.route(QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/files/download$"),
                  [weakTree, weakHost](const httplib::Request &request, httplib::Response &response) {
                      const auto tree = weakTree.lock();
                      const auto host = weakHost.lock();
                      if (!tree || !host)
                          return;
                      // The pick code is resolved on each request, so a file that is recycled
                      // between two requests gets the error reply on the second.
                      const auto entry = tree->entryByPickCode(QString::fromStdString(request.get_param_value("pickcode")));
                      QJsonObject body;
                      // An unknown pick code, a folder and a recycled file all get the same error.
                      // The test for a missing entry must stay first, since the other two read
                      // through it.
                      if (!entry || entry->isDirectory || entry->recycled) {
                          body = {{QStringLiteral("state"), false}, {QStringLiteral("errno"), 50003},
                                  {QStringLiteral("msg"), QStringLiteral("文件不存在")}};
                      } else {
                          body = {{QStringLiteral("state"), true}, {QStringLiteral("file_url"), host->addressOf(entry->id)}};
                      }
                      replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact));
                  });
}

} // namespace standin
