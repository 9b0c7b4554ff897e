#pragma once

#include "model/AFServiceHosts.h"

#include <QString>
#include <QUrl>

// The service's web pages that the main window hosts, and how each sits in the window: the root
// view's place, and the web view set larger than its clip view and shifted up and left so that
// the clip cuts the site's own top band and left column away.
enum class AFHostedPage { Album, Credentials, Notes, LifeVIP, SocialWeb };

struct AFHostedPageClip {
    // Where the root view goes: the content area (all four edges) or the window's content view
    // (top, trailing and bottom on it, leading edge `rootLeading` right of its leading edge).
    bool inContentArea = true;
    double rootLeading = 0;
    double cutTop = 0;  // the web view's top lies this far above the clip's top
    double cutLeft = 0; // and its leading edge this far left of the clip's
    // The web view's height is the clip's plus cutTop, or, when false, its bottom sits on the
    // clip's bottom.
    bool heightFollowsCut = true;
    // The window-dragging band of the web view; 0 keeps the view's default.
    double draggableAreaHeight = 0;
};

struct AFHostedPageGeometry {
    double x = 0, y = 0, width = 0, height = 0; // top-left coordinates
};

// The clip of each page.
AFHostedPageClip hostedPageClip(AFHostedPage page);
// The web view's rectangle in its clip view of `clipWidth` x `clipHeight`.
AFHostedPageGeometry hostedWebViewRect(AFHostedPage page, double clipWidth, double clipHeight);

// The page's address: https on the page's host role, then its own path.
AFServiceHosts::Role hostedPageHostRole(AFHostedPage page);
QString hostedPagePath(AFHostedPage page);
QUrl hostedPageURL(AFHostedPage page);
// The domain the login cookies are set for: the service's domain with a leading dot (the bare
// address when the service is reached by an IP address, which takes no domain cookies).
QString hostedPageCookieDomain();
