#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

// Puts a page's login cookies into its store and loads the page exactly once, after the last
// cookie is done: stored, or given up on by the store's writer. A cookie that cannot be set is
// counted at once, so the page still loads after the others.
//
//   start ── no cookies ─────────────────────────────────> load
//     └── set each ── done or failed, per name ──(all)──> load
class AFCookieLoadGate {
public:
    // Sets one cookie; false when it could not be made (counted as done at once).
    using SetCookie = std::function<bool(const QString &name, const QString &value)>;

    AFCookieLoadGate(QMap<QString, QString> cookies, std::function<void()> load);

    void start(const SetCookie &setCookie);
    // The store is done with a cookie of that name; other names and repeats are ignored.
    void cookieStored(const QString &name);

    bool hasLoaded() const { return m_loaded; }
    QSet<QString> pendingNames() const { return m_pending; }

private:
    void loadOnce();

    QMap<QString, QString> m_cookies;
    std::function<void()> m_load;
    QSet<QString> m_pending;
    bool m_started = false;
    bool m_loaded = false;
};
