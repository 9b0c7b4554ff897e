#pragma once

// The plain records of the web views: cookies and user scripts. Free of the web engine, so that
// code which only describes pages need not load it.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// One cookie for a web profile's store.
struct AFWebCookie {
    QString name;
    QString value;
    QString domain;               // ".example.com" reaches every host under it
    QString path = QStringLiteral("/");
    bool secure = true;           // sent over https only
    std::optional<QDateTime> expiry; // none: a session cookie, never written to disk
};

// The language of the web engine's own texts (the page it shows when a page cannot be reached,
// the pages' context menus) and the one the views ask the pages for (Accept-Language): the
// interface's, whatever the system's locale.
inline constexpr char kAFWebLanguage[] = "zh-CN";

// How a navigation the page started came about, as the web engine reports it. A link that the
// page's script clicks is reported as a link.
enum class AFWebNavigationKind { Link, Form, Redirect, Other };

namespace AFWebScripts {

enum class Injection { DocumentCreation, DocumentReady };
enum class Frames { MainFrameOnly, AllFrames };

struct UserScript {
    QString name;
    QString source;
    Injection injection = Injection::DocumentReady;
    Frames frames = Frames::MainFrameOnly;
};

// The outcome of an evaluation: its value, or the error the script raised.
struct Result {
    bool ok = false;
    QVariant value;
    QString error;
};

} // namespace AFWebScripts
