/*
 * Looks for signs of an expired login in the title and address of a page that loaded, or in the
 * status and text of a navigation that failed. For a loaded page the path is tried only if no
 * title phrase matches.
 */
#include "social/AFWebLoginExpiry.h"

#include <QStringList>

namespace AFWebLoginExpiry {

const QStringList &titlePhrases()
{
    static const QStringList phrases{
        QStringLiteral("login_expired"), QStringLiteral("cookie_invalid"), QStringLiteral("auth_failed"),
        QStringLiteral("token_expired"), QStringLiteral("请登录"),         QStringLiteral("请重新登录"),
        QStringLiteral("登录已过期"),    QStringLiteral("登录失效"),
    };
    return phrases;
}

bool isSignInPath(const QString &path)
{
    static const QStringList segments{QStringLiteral("login"), QStringLiteral("signin"), QStringLiteral("auth")};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Segments are compared whole: "/user/Login/" splits into "user" and "Login", and the
        // second one matches.
        if (segments.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool pageShowsExpiredLogin(const QUrl &url, const QString &title)
{
    for (const QString &phrase : titlePhrases()) {
        if (title.contains(phrase))
            return true;
    }
    return isSignInPath(url.path());
}

bool failureMeansExpiredLogin(int httpStatus, const QString &description)
{
    // The text is checked too, so a failure reported with status 0 still counts if its text has
    // "401".
    return httpStatus == 401 || description.contains(QStringLiteral("401"))
        || description.contains(QStringLiteral("Unauthorized"));
}

} // namespace AFWebLoginExpiry
