#pragma once

#include "net/webview/AFWebTypes.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkCookie;
class QTimer;
class QWebEngineCookieStore;

// Sets cookies into a web profile's store and tells, per cookie, when the store holds it. The
// engine's store confirms nothing itself: the writer waits for the store's report of a cookie of
// that name, domain and value, and gives up after the time-out. The store reports cookies once a
// page of its profile runs, so the page is made before its cookies are set.
class AFWebCookieWriter : public QObject {
    Q_OBJECT
public:
    struct Options {
        int timeoutMs = 5000; // per cookie
    };
    // `stored` is true when the store reported the cookie, false after the time-out.
    using Done = std::function<void(const QString &name, bool stored)>;

    AFWebCookieWriter(QWebEngineCookieStore *store, Options options, QObject *parent = nullptr);
    ~AFWebCookieWriter() override;

    // Sets the cookie for pages of `origin`; `done` runs once, on the main thread. False (and no
    // call of `done`) when the cookie cannot be made: no name, or characters a cookie cannot hold.
    bool setCookie(const AFWebCookie &cookie, const QUrl &origin, Done done);
    // Names still waiting for the store.
    QStringList pendingNames() const;

    static bool isValidCookie(const AFWebCookie &cookie);

private:
    struct Pending;
    void cookieAdded(const QNetworkCookie &cookie);
    void finish(const QString &key, bool stored);

    QWebEngineCookieStore *m_store = nullptr;
    Options m_options;
    QHash<QString, std::shared_ptr<Pending>> m_pending; // by name
};
