#pragma once

namespace standin {

class HttpServer;
class VexoService;

// The avatar pictures on the service's thumbnail host.
void installAvatarEndpoints(VexoService &service);
// The same pictures on another server (the object store's https host, for the run command).
void installAvatarRoutes(HttpServer &server);

} // namespace standin
