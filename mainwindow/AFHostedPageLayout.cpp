/*
 * Holds the numbers and addresses that differ between hosted pages: how much of the site is cut
 * away, which host role serves it and which path opens it. hostedWebViewRect turns the cuts into a
 * rectangle for a given clip size, and hostedPageURL joins role and path. The functions keep no
 * state of their own.
 */
#include "mainwindow/AFHostedPageLayout.h"

#include "ui/hostedweb/AFWebLoginCookies.h"

#include <QHostAddress>

AFHostedPageClip hostedPageClip(AFHostedPage page)
{
    AFHostedPageClip clip;
    switch (page) {
    case AFHostedPage::Album:
    case AFHostedPage::Notes:
        clip.cutTop = 45;
        clip.cutLeft = 80;
        break;
    case AFHostedPage::Credentials:
        clip.cutTop = 50;
        clip.cutLeft = 80;
        break;
    case AFHostedPage::LifeVIP:
        clip.inContentArea = false;
        clip.rootLeading = 80;
        clip.cutLeft = 80;
        clip.heightFollowsCut = false;
        break;
    case AFHostedPage::SocialWeb:
        clip.inContentArea = false;
        clip.rootLeading = 80;
        clip.cutLeft = 150;
        clip.heightFollowsCut = false;
        clip.draggableAreaHeight = 60;
        break;
    }
    return clip;
}

// The web view grows by as much as it is shifted, so its right and bottom edges stay on the
// clip's. Album in a 1000 x 700 clip gives x -80, y -45 and 1080 x 745, which ends at 1000 and
// 700.
AFHostedPageGeometry hostedWebViewRect(AFHostedPage page, double clipWidth, double clipHeight)
{
    const AFHostedPageClip clip = hostedPageClip(page);
    AFHostedPageGeometry rect;
    rect.x = -clip.cutLeft;
    rect.y = -clip.cutTop;
    rect.width = clipWidth + clip.cutLeft;
    rect.height = clip.heightFollowsCut ? clipHeight + clip.cutTop : clipHeight;
    return rect;
}

AFServiceHosts::Role hostedPageHostRole(AFHostedPage page)
{
    switch (page) {
    case AFHostedPage::Album:
        return AFServiceHosts::Role::Album;
    case AFHostedPage::Credentials:
        return AFServiceHosts::Role::Credentials;
    case AFHostedPage::LifeVIP:
        return AFServiceHosts::Role::VIP;
    // Both pages live on the site's own host and differ only by path.
    case AFHostedPage::Notes:
    case AFHostedPage::SocialWeb:
        break;
    }
    return AFServiceHosts::Role::Site;
}

QString hostedPagePath(AFHostedPage page)
{
    switch (page) {
    case AFHostedPage::Album:
    case AFHostedPage::SocialWeb:
        return QStringLiteral("/");
    case AFHostedPage::Credentials:
        return QStringLiteral("/#/");
    case AFHostedPage::Notes:
        return QStringLiteral("/?mode=note");
    case AFHostedPage::LifeVIP:
        return QStringLiteral("/?p=index_info_vip");
    }
    return QStringLiteral("/");
}

QUrl hostedPageURL(AFHostedPage page)
{
    QUrl url = AFServiceHosts::url(hostedPageHostRole(page), hostedPagePath(page));
    // The login cookies are marked secure, so a page opened over plain http would not receive
    // them.
    url.setScheme(QStringLiteral("https"));
    return url;
}

QString hostedPageCookieDomain()
{
    return AFWebLoginCookies::cookieDomain();
}
