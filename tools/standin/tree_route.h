#pragma once

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"

#include <functional>
#include <optional>

namespace standin {

class VexoService;

namespace files {

// What a route over the remote tree does once the shared steps are done: the tree, the request's
// parameters and its signed-in user, if any.
using TreeRouteHandler = std::function<void(RemoteTree &, const Params &, const std::optional<AuthUser> &,
                                            httplib::Response &)>;

// Routes `method` `path` (exactly) of `role` over the service's remote tree: 503 once the tree has
// gone, a scripted answer for the path when one waits, otherwise `handler`.
void routeOnTree(VexoService &service, const QString &role, const QString &method, const QString &path,
                 TreeRouteHandler handler);

// What a signed-in GET answers: the body for the user `userID`.
using SignedInAnswer = std::function<QJsonObject(RemoteTree &, const Params &, const QString &userID)>;

// Routes GET `path` of `role` over the tree (as routeOnTree): `answer` for a signed-in request,
// `signedOut` for one without a login.
void routeSignedInGet(VexoService &service, const QString &role, const QString &path, const QJsonObject &signedOut,
                      SignedInAnswer answer);

} // namespace files
} // namespace standin
