/*
 * Puts the steps that handlers over the remote tree share in front of them, so that a handler runs
 * with a live tree, read parameters and the user looked up from the Cookie header; the signed-in
 * GET is built on the general route and only picks the body.
 */
#include "tools/standin/tree_route.h"

#include "tools/standin/service.h"

#include <httplib.h>

#include <QRegularExpression>

namespace standin::files {

void routeOnTree(VexoService &service, const QString &role, const QString &method, const QString &path,
                 TreeRouteHandler handler)
{
    // Held weakly, so a route does not keep the tree alive; the lock taken per request holds it
    // until the handler returns.
    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    VexoService *serviceRef = &service;
    // Escaping makes a dot in the path match only a dot.
    service.route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                  [weakTree, serviceRef, path, handler](const httplib::Request &request, httplib::Response &response) {
                      const auto tree = weakTree.lock();
                      if (!tree) {
                          response.status = 503;
                          return;
                      }
                      // Comes before the login lookup, so a scripted answer goes out signed in or
                      // not.
                      if (answerScripted(*tree, path, response))
                          return;
                      const Params params(request);
                      const auto user = authStandin(*serviceRef).userForCookieHeader(
                          QString::fromStdString(request.get_header_value("Cookie")));
                      handler(*tree, params, user, response);
                  });
}

void routeSignedInGet(VexoService &service, const QString &role, const QString &path, const QJsonObject &signedOut,
                      SignedInAnswer answer)
{
    routeOnTree(service, role, QStringLiteral("GET"), path,
                [signedOut, answer = std::move(answer)](RemoteTree &tree, const Params &params,
                                                        const std::optional<AuthUser> &user, httplib::Response &response) {
                    reply(params, response, user ? answer(tree, params, user->userID) : signedOut);
                });
}

} // namespace standin::files
