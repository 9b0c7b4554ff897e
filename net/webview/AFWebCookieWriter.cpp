/*
 * Writes cookies into a web engine store and finds out for each whether it arrived. setCookie
 * files an entry under the cookie's name and starts a timer; a matching report in cookieAdded or
 * the time-out, whichever comes first, ends the entry through finish. Since the name alone is the
 * key, two cookies of one name for different domains cannot wait side by side.
 */
#include "net/webview/AFWebCookieWriter.h"

#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>

Q_DECLARE_LOGGING_CATEGORY(lcWebView)

struct AFWebCookieWriter::Pending {
    AFWebCookie cookie;
    Done done;
    QTimer *timer = nullptr;
};

AFWebCookieWriter::AFWebCookieWriter(QWebEngineCookieStore *store, Options options, QObject *parent)
    : QObject(parent), m_store(store), m_options(options)
{
    if (m_store)
        connect(m_store, &QWebEngineCookieStore::cookieAdded, this, &AFWebCookieWriter::cookieAdded);
}

AFWebCookieWriter::~AFWebCookieWriter() = default;

// The name must be printable ASCII without separators. The value is freer: it may hold spaces,
// commas, equals signs and non-ASCII text, but no semicolon, which would end it, and no control
// characters. So "a=b" fails as a name and passes as a value.
bool AFWebCookieWriter::isValidCookie(const AFWebCookie &cookie)
{
    if (cookie.name.isEmpty())
        return false;
    static const QString forbidden = QStringLiteral(";,= \t\r\n");
    for (const QChar c : cookie.name)
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    for (const QChar c : cookie.value)
        if (c == QLatin1Char(';') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

bool AFWebCookieWriter::setCookie(const AFWebCookie &cookie, const QUrl &origin, Done done)
{
    if (!m_store || !isValidCookie(cookie))
        return false;
    QNetworkCookie networkCookie(cookie.name.toUtf8(), cookie.value.toUtf8());
    networkCookie.setDomain(cookie.domain);
    networkCookie.setPath(cookie.path);
    networkCookie.setSecure(cookie.secure);
    if (cookie.expiry)
        networkCookie.setExpirationDate(*cookie.expiry);

    // A newer write of the same name replaces the older wait, which ends unconfirmed.
    if (m_pending.contains(cookie.name))
        finish(cookie.name, false);
    auto pending = std::make_shared<Pending>();
    pending->cookie = cookie;
    pending->done = std::move(done);
    pending->timer = new QTimer(this);
    pending->timer->setSingleShot(true);
    const QString key = cookie.name;
    connect(pending->timer, &QTimer::timeout, this, [this, key] {
        qCWarning(lcWebView).noquote() << QStringLiteral("[WebView Cookie] 等待Cookie写入超时: %1").arg(key);
        finish(key, false);
    });
    // The entry and its timer are in place before the store gets the cookie, so even an immediate
    // report finds them.
    m_pending.insert(key, pending);
    pending->timer->start(m_options.timeoutMs);
    m_store->setCookie(networkCookie, origin);
    return true;
}

QStringList AFWebCookieWriter::pendingNames() const { return m_pending.keys(); }

void AFWebCookieWriter::cookieAdded(const QNetworkCookie &cookie)
{
    const QString name = QString::fromUtf8(cookie.name());
    const auto it = m_pending.constFind(name);
    if (it == m_pending.constEnd())
        return;
    const AFWebCookie &wanted = (*it)->cookie;
    const QString domain = cookie.domain();
    // A leading dot and letter case are ignored: ".example.com" matches "Example.com". A report
    // with another value or domain leaves the entry waiting.
    auto bare = [](QString d) { return d.startsWith(QLatin1Char('.')) ? d.mid(1) : d; };
    if (QString::fromUtf8(cookie.value()) != wanted.value || bare(domain).compare(bare(wanted.domain), Qt::CaseInsensitive) != 0)
        return;
    finish(name, true);
}

void AFWebCookieWriter::finish(const QString &key, bool stored)
{
    // Taken out before `done` runs, so a second ending finds nothing and `done` may set the same
    // name again.
    const std::shared_ptr<Pending> pending = m_pending.take(key);
    if (!pending)
        return;
    pending->timer->stop();
    // finish can be running inside this timer's own timeout signal, where a plain delete would
    // destroy the sender.
    pending->timer->deleteLater();
    if (pending->done)
        pending->done(key, stored);
}
