// Loads the web-page module on first use and makes hosted web views from it.
#include "ui/hostedweb/AFHostedWebView.h"

#include "platform/dynamic_library.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHostedWeb, "halvern.ui.hostedweb")

namespace {

using CreateFunction = AFHostedWebView *(*)(int profile);
constexpr const char kModuleFileName[] = "libhalvern-webpages.so";
constexpr const char kCreateSymbol[] = "halvern_create_web_view";

struct Module {
    bool tried = false;
    CreateFunction create = nullptr;
};

Module &module()
{
    static Module instance;
    return instance;
}

CreateFunction loadModule()
{
    Module &m = module();
    if (m.tried)
        return m.create;
    m.tried = true;
#ifdef HALVERN_WEB_MODULE_PATH
    const QString buildPath = QStringLiteral(HALVERN_WEB_MODULE_PATH);
#else
    const QString buildPath;
#endif
    m.create = reinterpret_cast<CreateFunction>(
        platform::loadModuleEntry(kModuleFileName, buildPath, kCreateSymbol, QStringLiteral("网页模块"), lcHostedWeb()));
    return m.create;
}

} // namespace

AFHostedWebView *createHostedWebView()
{
    return createHostedWebView(AFHostedWebProfile::HostedPages);
}

AFHostedWebView *createHostedWebView(AFHostedWebProfile profile)
{
    const CreateFunction create = loadModule();
    return create ? create(int(profile)) : nullptr;
}

bool hostedWebViewsLoaded()
{
    return module().create != nullptr;
}
