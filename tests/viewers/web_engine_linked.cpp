// The web engine's library is loaded with the test binary, before the application object is made:
// the engine sets up its shared graphics context only then, and the document preview's views
// (from the web-page module) need it on the offscreen platform. The version is stored where the
// compiler must keep the call, so that the linker keeps the library. The tests run as root on
// build machines, where the engine starts only without its sandbox: that is said here, before
// main, for every way the binary is started (whole, or one case per process).
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <QByteArray>

namespace tests {
const char *volatile webEngineVersion = qWebEngineVersion();
const bool webEngineWithoutSandbox = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    return true;
}();
}
