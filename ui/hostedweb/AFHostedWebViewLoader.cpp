// Loads the web-page module on first use and makes hosted web views from it.
#include "ui/hostedweb/AFHostedWebView.h"

#include "platform/dynamic_library.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt GUI's own setter of the context that all others share with; it has no public header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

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

// The web engine draws through contexts shared with one context of the application's, which Qt
// would make at start when asked to share contexts. Making it loads the graphics driver (under a
// software renderer, its whole compiler) before the first window could show, so it is made here,
// before the engine loads, in the same way. Nothing else in the process draws with OpenGL, so no
// context exists yet that should have shared with it. It lives until exit.
void shareDrawingContexts()
{
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        qCInfo(lcHostedWeb) << "no shared drawing context; web pages draw in software";
    qt_gl_set_global_share_context(context);
}

// The engine takes its language from the system's locale unless its command line names one; the
// interface is Chinese whatever the locale, so its pages are too.
void useInterfaceLanguage()
{
    static const char kFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    const QByteArray flags = qgetenv(kFlags);
    const QByteArray withLanguage = hostedWebEngineFlags(flags);
    if (withLanguage != flags)
        qputenv(kFlags, withLanguage);
}

CreateFunction loadModule()
{
    Module &m = module();
    if (m.tried)
        return m.create;
    m.tried = true;
    useInterfaceLanguage();
    shareDrawingContexts();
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

QByteArray hostedWebEngineFlags(const QByteArray &flags)
{
    for (const QByteArray &flag : flags.split(' '))
        if (flag.startsWith("--lang="))
            return flags;
    const QByteArray language = QByteArrayLiteral("--lang=") + kAFWebLanguage;
    const QByteArray trimmed = flags.trimmed();
    return trimmed.isEmpty() ? language : trimmed + ' ' + language;
}

bool hostedWebViewsLoaded()
{
    return module().create != nullptr;
}
