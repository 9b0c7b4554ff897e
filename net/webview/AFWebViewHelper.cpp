#include "net/webview/AFWebViewHelper.h"

#include "net/AFCryptoUtility.h"
#include "platform/standard_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

Q_LOGGING_CATEGORY(lcWebView, "halvern.net.webview")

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
        QWebEngineSettings *settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    }
    return profile;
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
