#pragma once

#include <QString>
#include <QUrl>

// Whether a signed-in web page shows that its login has expired. Only what means it counts: a
// page titled with one of the expiry phrases, an address with a sign-in path segment, or a
// navigation the server refused with 401. A page that merely mentions a phrase in its text, or an
// address that only contains the letters ("/author"), is an ordinary page.
namespace AFWebLoginExpiry {

// The phrases a sign-in or expiry page carries in its title.
const QStringList &titlePhrases();

// A finished navigation: its address and title.
bool pageShowsExpiredLogin(const QUrl &url, const QString &title);
// A path with a whole segment "login", "signin" or "auth" (any case).
bool isSignInPath(const QString &path);
// A failed navigation: HTTP status 401, or "401" or "Unauthorized" in the failure's text.
bool failureMeansExpiredLogin(int httpStatus, const QString &description);

} // namespace AFWebLoginExpiry
