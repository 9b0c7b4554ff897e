#include "net/webview/AFWebViewHelper.h"

#include "net/AFCryptoUtility.h"
#include "net/webview/AFWebTypes.h"
#include "platform/standard_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <utility>

Q_LOGGING_CATEGORY(lcWebView, "halvern.net.webview")

namespace {
// A new profile's cookie store applies and reports cookies only once a page of the profile has
// started a load: until then a cookie set into it is never confirmed, and a window that waits
// for its login cookies before loading would wait for the writer's whole time-out. An empty page
// loaded once, at the profile's making, starts that side; it goes when its load ends, or, when
// the application ends first, before the web engine releases its profiles (a page must not
// outlive its profile).
QList<QPointer<QWebEnginePage>> &cookieStoreStarters()
{
    static QList<QPointer<QWebEnginePage>> pages;
    return pages;
}

void startCookieStore(QWebEngineProfile *profile)
{
    auto *page = new QWebEnginePage(profile);
    QObject::connect(page, &QWebEnginePage::loadFinished, page, &QObject::deleteLater);
    page->setHtml(QString());
    // Post routines run last added first: this one, added after the engine's own (made with the
    // first profile), runs before the engine tears its profiles down.
    static const bool cleanUpAdded = [] {
        qAddPostRoutine([] {
            for (const QPointer<QWebEnginePage> &starter : std::exchange(cookieStoreStarters(), {}))
                delete starter.data();
        });
        return true;
    }();
    Q_UNUSED(cleanUpAdded);
    cookieStoreStarters() << page;
}
} // namespace

QWebEngineProfile *AFWebViewHelper::standardProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("Halvern"), QCoreApplication::instance());
        const QString storage = platform::applicationSupportDirectory() + QStringLiteral("/WebEngine");
        const QString cache = platform::cachesDirectory() + QStringLiteral("/Halvern/WebEngine");
        QDir().mkpath(storage);
        QDir().mkpath(cache);
        profile->setPersistentStoragePath(storage);
        profile->setCachePath(cache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        profile->setHttpUserAgent(AFCryptoUtility::getWebViewUserAgent());
        profile->setHttpAcceptLanguage(QString::fromLatin1(kAFWebLanguage));
        QWebEngineSettings *settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        startCookieStore(profile);
    }
    return profile;
}

namespace {
// A folder of the user's own: made with owner-only permissions, and tightened when it exists.
QString privateFolder(const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
} // namespace

QWebEngineProfile *AFWebViewHelper::hostedPagesProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("HalvernPages"), QCoreApplication::instance());
        privateFolder(platform::applicationSupportDirectory() + QStringLiteral("/WebEngine"));
        profile->setPersistentStoragePath(privateFolder(platform::applicationSupportDirectory() + QStringLiteral("/WebEngine/HostedPages")));
        privateFolder(platform::cachesDirectory() + QStringLiteral("/Halvern"));
        profile->setCachePath(privateFolder(platform::cachesDirectory() + QStringLiteral("/Halvern/HostedPages")));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        profile->setHttpAcceptLanguage(QString::fromLatin1(kAFWebLanguage));
        QWebEngineSettings *settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        startCookieStore(profile);
    } else {
        // The profile lives as long as the process; a data folder removed under it (by the user, or
        // a test's fresh home) is made again, private as before, for the engine to write into.
        privateFolder(profile->persistentStoragePath());
        privateFolder(profile->cachePath());
    }
    return profile;
}

std::shared_ptr<AFWebViewConfiguration> AFWebViewHelper::hostedPagesConfiguration()
{
    auto configuration = std::make_shared<AFWebViewConfiguration>();
    configuration->profile = hostedPagesProfile();
    configuration->javaScriptEnabled = true;
    configuration->javaScriptCanOpenWindowsAutomatically = false;
    configuration->customUserAgent = false;
    configuration->answersScriptDialogs = false;
    return configuration;
}

std::shared_ptr<AFWebViewConfiguration> AFWebViewHelper::standardWebViewConfiguration()
{
    auto configuration = std::make_shared<AFWebViewConfiguration>();
    configuration->profile = standardProfile();
    configuration->applicationNameForUserAgent = AFCryptoUtility::getWebViewUserAgent();
    configuration->javaScriptEnabled = true;
    configuration->javaScriptCanOpenWindowsAutomatically = false;
    return configuration;
}

void AFWebViewHelper::applyConfiguration(QWebEnginePage *page, const AFWebViewConfiguration &configuration)
{
    if (!page)
        return;
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, configuration.javaScriptEnabled);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, configuration.javaScriptCanOpenWindowsAutomatically);
}

void AFWebViewHelper::configureWebViewUserAgent(QWebEnginePage *page)
{
    if (!page)
        return;
    const QString userAgent = AFCryptoUtility::getWebViewUserAgent();
    page->profile()->setHttpUserAgent(userAgent);
    qCInfo(lcWebView).noquote() << QStringLiteral("[WebView UA] 已设置WebView User-Agent: %1").arg(userAgent);
}

QWebEnginePage *AFWebViewHelper::createWebPage(QObject *parent)
{
    const std::shared_ptr<AFWebViewConfiguration> configuration = standardWebViewConfiguration();
    auto *page = new QWebEnginePage(configuration->profile, parent);
    applyConfiguration(page, *configuration);
    configureWebViewUserAgent(page);
    return page;
}
