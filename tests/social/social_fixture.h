/*
 * Runs web-engine tests against a local https service with a user already signed in. SetUp
 * prepares the environment, starts the service and then begins recording logout reasons; TearDown
 * undoes this in reverse. The static helpers turn the engine's asynchronous answers into return
 * values by running the event loop, so they must be called from the test's main thread.
 */
#pragma once

// The signed-in web pages against the stand-in service over https: a signed-in user, the web
// engine's views from the web-page module, logout notifications and alerts recorded.
#include "account/AFAuthenticationManager.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_social.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

namespace socialtest {

using namespace std::chrono_literals;

inline standin::VexoService::Options httpsOptions()
{
    standin::VexoService::Options options;
    options.https = true;
    return options;
}

class SignedInWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No sandbox and no GPU offscreen; the stand-in's own certificate accepted.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --ignore-certificate-errors");
        signedIn = std::make_unique<tests::SignedInService>(httpsOptions());
        ASSERT_TRUE(signedIn->start());
        qputenv("HALVERN_SERVICE_DOMAIN", "127.0.0.1");
        auto &center = platform::NotificationCenter::defaultCenter();
        m_logoutToken = center.addObserver(AFUserDidLogoutNotification, nullptr, nullptr,
                                           [this](const platform::Notification &n) {
                                               logoutReasons << n.userInfo.value(QStringLiteral("reason")).toString();
                                           });
    }

    void TearDown() override
    {
        // The observer captures this fixture, so it goes first, before the service is torn down.
        platform::NotificationCenter::defaultCenter().removeObserver(m_logoutToken);
        tests::spinFor(10ms);
        signedIn.reset();
        qunsetenv("HALVERN_SERVICE_DOMAIN");
    }

    standin::VexoService &service() { return signedIn->service; }

    // Requests of the role whose path ends as given (the favicon left out).
    QList<standin::RecordedRequest> requestsOf(const QString &role, const QString &method = QStringLiteral("GET"))
    {
        // Role and method must match exactly; the path is used only to drop favicon requests.
        QList<standin::RecordedRequest> found;
        for (const standin::RecordedRequest &r : service().requests())
            if (r.role == role && r.method == method && !r.path.contains(QStringLiteral("favicon")))
                found << r;
        return found;
    }

    // The profile's cookies as the store reports them.
    static QList<QNetworkCookie> storedCookies(QWebEngineView *view)
    {
        QList<QNetworkCookie> cookies;
        QWebEngineCookieStore *store = view->page()->profile()->cookieStore();
        // Connected before loading, because loadAllCookies reports what is stored through this
        // same signal. It has no signal for the end, hence the fixed wait, and the connection must
        // go before the local list does.
        auto added = QObject::connect(store, &QWebEngineCookieStore::cookieAdded,
                                      [&](const QNetworkCookie &cookie) { cookies << cookie; });
        store->loadAllCookies();
        tests::spinFor(300ms);
        QObject::disconnect(added);
        return cookies;
    }

    // A script without an answer in time gives an invalid QVariant, which reads as false, an empty
    // text or an empty list.
    static QVariant evaluate(QWebEngineView *view, const QString &script)
    {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        tests::spinUntil([&] { return done; }, 5s);
        return result;
    }

    // Polls for an element the page is known to contain, so it also works while the document is
    // still being replaced.
    static bool waitForLoaded(QWebEngineView *view, const QString &elementId)
    {
        return tests::spinUntil([&] {
            return evaluate(view, QStringLiteral("!!document.getElementById('%1')").arg(elementId)).toBool();
        }, 15s);
    }

    std::unique_ptr<tests::SignedInService> signedIn;
    QStringList logoutReasons; // "" for a logout without a reason
private:
    platform::NotificationCenter::Token m_logoutToken = 0;
};

} // namespace socialtest
