// The web engine's library is loaded with the test binary, before the application object is made:
// the engine sets up its shared graphics context only then, and the document preview's views
// (from the web-page module) need it on the offscreen platform.
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {
[[maybe_unused]] const char *const kWebEngineVersion = qWebEngineVersion();
}
