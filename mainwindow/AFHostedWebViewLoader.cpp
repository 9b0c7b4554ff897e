// Loads the web-page module on first use and makes hosted web views from it.
#include "mainwindow/AFHostedWebView.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <dlfcn.h>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {

using CreateFunction = AFHostedWebView *(*)();
constexpr const char kModuleFileName[] = "libhalvern-webpages.so";
constexpr const char kCreateSymbol[] = "halvern_create_hosted_web_view";

// Where the module may be: beside the executable in the bundle, then where this build put it.
QStringList moduleCandidates()
{
    QStringList paths;
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/") + QLatin1String(kModuleFileName);
#ifdef HALVERN_WEB_MODULE_PATH
    paths << QStringLiteral(HALVERN_WEB_MODULE_PATH);
#endif
    return paths;
}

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
    for (const QString &path : moduleCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Every symbol is bound now, so that a module that does not fit fails here, not mid-call.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(lcMainWindow).noquote() << QStringLiteral("网页模块无法加载: %1").arg(QString::fromLocal8Bit(dlerror()));
            continue;
        }
        m.create = reinterpret_cast<CreateFunction>(dlsym(handle, kCreateSymbol));
        if (m.create)
            return m.create;
        qCWarning(lcMainWindow).noquote() << QStringLiteral("网页模块缺少入口: %1").arg(path);
        dlclose(handle);
    }
    qCWarning(lcMainWindow).noquote() << QStringLiteral("找不到网页模块 %1").arg(QLatin1String(kModuleFileName));
    return nullptr;
}

} // namespace

AFHostedWebView *createHostedWebView()
{
    const CreateFunction create = loadModule();
    return create ? create() : nullptr;
}

bool hostedWebViewsLoaded()
{
    return module().create != nullptr;
}
