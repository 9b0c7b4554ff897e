/*
 * Stateless functions that turn cookies, URLs and script results into plain values for the page's
 * controller to act on. Cookies pass first through the filter, then each kept copy is given the
 * origin it is stored under; both steps strip leading dots with one helper, so they work on the
 * same bare domain. The navigation rule asks the same host test as the cookie filter, so a host
 * that may receive cookies is also one whose pages load in the view. The script is plain text here
 * and keeps its state inside the page that runs it.
 */
#include "media/windows/AFVideoShelfRules.h"

#include "model/AFServiceHosts.h"

#include <QHostAddress>

namespace AFVideoShelfRules {

namespace {

// Strips every leading dot, so ".vexo.com" and "..vexo.com" both give "vexo.com". Works on its own
// copy, which leaves the caller's cookie as it was. An empty domain, or one of dots alone, comes
// back empty and ends the loop.
QString bareDomain(QString domain)
{
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return domain;
}

} // namespace

QUrl shelfPageURL()
{
    QUrl url = AFServiceHosts::url(AFServiceHosts::Role::VideoShelf, QStringLiteral("/storage/videoshelf"));
    // Set after the host is resolved, so it replaces whatever scheme the host table gave; the host
    // and path stay.
    url.setScheme(QStringLiteral("https"));
    return url;
}

// Keeps the order of the input and does not merge duplicates: two cookies with the same name,
// domain and path both come through, and the caller has to settle which one wins.
QList<AFWebCookie> serviceCookies(const QList<platform::HTTPCookie> &cookies)
{
    QList<AFWebCookie> selected;
    for (const platform::HTTPCookie &cookie : cookies) {
        // The host test gets the name without its dot, because a cookie meant for sub-domains is
        // written ".vexo.com" while a host name has no leading dot.
        const QString bare = bareDomain(cookie.domain);
        if (cookie.name.isEmpty() || !AFServiceHosts::isServiceDomainHost(bare))
            continue;
        AFWebCookie copy;
        copy.name = cookie.name;
        copy.value = cookie.value;
        copy.domain = QHostAddress(bare).isNull() ? cookie.domain : bare;
        // A cookie without a path is given the whole host. The path is also part of the key the
        // controller tells cookies apart by, so an empty one and "/" end up as the same cookie.
        copy.path = cookie.path.isEmpty() ? QStringLiteral("/") : cookie.path;
        copy.secure = cookie.secure;
        copy.expiry = cookie.expires;
        selected << copy;
    }
    return selected;
}

QUrl cookieOrigin(const AFWebCookie &cookie)
{
    QUrl origin;
    origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(bareDomain(cookie.domain));
    return origin;
}

NavigationDecision decideNavigation(const QUrl &url, AFWebNavigationKind kind)
{
    if (!url.host().isEmpty() && AFServiceHosts::isServiceDomainHost(url.host()))
        return NavigationDecision::Allow;
    // From here on the host is foreign or empty. Script navigations without a host, such as
    // about:blank, pass here too; testing the scheme first would cancel them.
    if (kind != AFWebNavigationKind::Link)
        return NavigationDecision::Allow;
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return NavigationDecision::OpenInBrowser;
    return NavigationDecision::Cancel;
}

// The two outcomes differ for the caller: no value means leave the label as it is, a default title
// means overwrite it. A failed evaluation therefore keeps the title of the page before.
std::optional<QString> titleForDocumentTitle(const AFWebScripts::Result &result)
{
    if (!result.ok)
        return std::nullopt;
    // A null result converts to an empty string and so ends as the default title too.
    const QString title = result.value.toString();
    return title.isEmpty() ? kDefaultTitle : title;
}

// Each pass of hide() measures elements on screen, so it is repeated as the layout settles. A
// column at left 0, 180 wide and 600 high is taken out of the document by step 1; step 3 runs only
// when step 2 hid nothing. The style sheet is found by its id and replaced, so repeated passes
// leave one. The observer looks only at nodes added inside the body, and the sheet goes into the
// head, so a pass does not set off the next one.
QString panelHidingScript()
{
    // The site's own navigation sits in a column at the left; the page is embedded without it.
    // Words of that navigation find it when neither its place nor its classes do.
    return QStringLiteral(R"JS((function () {
  var NAV_WORDS = ['存储', '社交', '生活', '我聊', '帮助', '客户端', '退出'];
  var LINKS = 'a, button, li, [role="button"], [role="link"]';
  console.log('[视频书架] 地址: ' + location.href + ' 标题: ' + document.title + ' 状态: ' + document.readyState);

  function describe(el) {
    var r = el.getBoundingClientRect();
    return '<' + el.tagName.toLowerCase() + '> class="' + (el.getAttribute('class') || '') + '" 位置(' +
      Math.round(r.left) + ',' + Math.round(r.top) + ') 尺寸(' + Math.round(r.width) + 'x' + Math.round(r.height) + ')';
  }

  function diagnose() {
    if (!document.body) return;
    console.log('[视频书架] body 的直接子元素:');
    Array.prototype.forEach.call(document.body.children, function (el) { console.log('  ' + describe(el)); });
    NAV_WORDS.forEach(function (word) {
      var found = document.evaluate("//*[contains(text(), '" + word + "')]", document, null,
                                    XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      if (!found) return;
      console.log('[视频书架] "' + word + '": ' + describe(found));
      var up = found.parentElement;
      for (var i = 0; i < 5 && up; ++i, up = up.parentElement)
        console.log('    上级' + (i + 1) + ': ' + describe(up));
    });
    var navs = document.querySelectorAll('nav, [class*="nav"], [class*="menu"], [class*="sidebar"], [class*="left"]');
    Array.prototype.forEach.call(navs, function (el) {
      console.log('[视频书架] 导航候选: ' + describe(el) + ' 文本: ' + (el.textContent || '').trim().substring(0, 100));
    });
  }

  function setImportant(el, styles) {
    for (var name in styles) el.style.setProperty(name, styles[name], 'important');
  }

  var GONE = { 'display': 'none', 'visibility': 'hidden', 'opacity': '0', 'width': '0', 'height': '0',
               'overflow': 'hidden', 'position': 'absolute', 'left': '-9999px', 'top': '-9999px',
               'z-index': '-9999' };

  function linkCount(el) { return el.querySelectorAll(LINKS).length; }

  function holdsNavWords(text) {
    return (text.indexOf('存储') >= 0 && text.indexOf('社交') >= 0 && text.indexOf('生活') >= 0) ||
           (text.indexOf('我聊') >= 0 && text.indexOf('帮助') >= 0) ||
           (text.indexOf('客户端') >= 0 && text.indexOf('退出') >= 0);
  }
  function textOf(el) { return (el.innerText || el.textContent || '').toLowerCase(); }

  function hide() {
    if (!document.body) return;
    // 1. A tall narrow column at the very left goes from the document.
    Array.prototype.slice.call(document.body.querySelectorAll('*')).forEach(function (el) {
      var r = el.getBoundingClientRect();
      if (r.left >= -10 && r.left <= 100 && r.width > 40 && r.width <= 200 && r.height > 300) {
        setImportant(el, GONE);
        setImportant(el, { 'transform': 'scale(0)', 'clip': 'rect(0, 0, 0, 0)' });
        if (el.parentNode) el.parentNode.removeChild(el);
      }
    });
    // 2. The usual names of a navigation column, the first that finds one.
    var selectors = ['nav', '.nav', '.sidebar', '.navigation', '.left-panel', '.left-nav', '.side-nav', '.category',
                     '.categories', '.menu', '.menu-list', '.filter', '.filters', '.classification',
                     '[class*="sidebar"]', '[class*="nav"]', '[class*="left"]', '[class*="side"]',
                     '[class*="category"]', '[class*="menu"]', '[class*="filter"]', '[class*="classify"]'];
    var hidden = 0;
    for (var s = 0; s < selectors.length && hidden === 0; ++s) {
      Array.prototype.forEach.call(document.querySelectorAll(selectors[s]), function (el) {
        var r = el.getBoundingClientRect();
        if (r.left >= 0 && r.left < window.innerWidth * 0.33 && r.width > 100 && r.height > 200) {
          el.style.display = 'none';
          el.style.visibility = 'hidden';
          el.style.opacity = '0';
          el.style.width = '0';
          el.style.minWidth = '0';
          el.style.maxWidth = '0';
          ++hidden;
        }
      });
    }
    // 3. Otherwise by its words or its many links near the left edge. Of the elements holding the
    //    words only the smallest is taken (never the page around it).
    if (hidden === 0) {
      Array.prototype.slice.call(document.querySelectorAll('*')).forEach(function (el) {
        if (el === document.documentElement || el === document.body) return;
        var r = el.getBoundingClientRect();
        var links = linkCount(el);
        var cls = (el.getAttribute('class') || '').toLowerCase();
        var byWords = holdsNavWords(textOf(el)) &&
          !Array.prototype.some.call(el.children, function (child) { return holdsNavWords(textOf(child)); });
        var byShape = r.left >= 0 && r.left <= 20 && r.width > 50 && r.width < 200 && r.height > 300 && links >= 4;
        var byName = links >= 4 && (el.tagName === 'NAV' || cls.indexOf('nav') >= 0 || cls.indexOf('menu') >= 0 ||
                                    cls.indexOf('sidebar') >= 0) && r.left <= 50;
        if (!byWords && !byShape && !byName) return;
        setImportant(el, { 'display': 'none', 'visibility': 'hidden', 'opacity': '0', 'width': '0',
                           'min-width': '0', 'max-width': '0', 'overflow': 'hidden', 'z-index': '-9999',
                           'transform': 'translateX(-200px)' });
        var parent = el.parentElement;
        if (parent && parent !== document.body && parent.children.length === 1)
          parent.style.setProperty('display', 'none', 'important');
      });
    }
    // 4. Whatever still stands in the left band.
    Array.prototype.slice.call(document.querySelectorAll('*')).forEach(function (el) {
      var r = el.getBoundingClientRect();
      if (r.left >= 0 && r.left <= 150 && r.width > 30 && r.width <= 300 && r.height > 200 && r.top >= 0 &&
          window.getComputedStyle(el).display !== 'none') {
        setImportant(el, GONE);
        el.classList.add('force-hidden-left-panel');
      }
    });
    // 5. One style sheet keeps it so.
    var old = document.getElementById('ultimate-left-panel-hider');
    if (old && old.parentNode) old.parentNode.removeChild(old);
    var sheet = document.createElement('style');
    sheet.id = 'ultimate-left-panel-hider';
    var gone = 'display: none !important; visibility: hidden !important; opacity: 0 !important;' +
      ' position: absolute !important; left: -9999px !important; top: -9999px !important;' +
      ' width: 0 !important; height: 0 !important; z-index: -9999 !important;';
    sheet.textContent =
      'nav, aside, .categories, .classification, [class*="nav"], [class*="sidebar"], [class*="left"],' +
      ' [class*="side"], [class*="menu"], [class*="category"], [class*="filter"], [class*="classify"] {' + gone +
      ' min-width: 0 !important; max-width: 0 !important; min-height: 0 !important; max-height: 0 !important;' +
      ' overflow: hidden !important; transform: translateX(-200px) scale(0) !important;' +
      ' clip: rect(0, 0, 0, 0) !important; border: none !important; margin: 0 !important; padding: 0 !important; }\n' +
      '[style*="position: fixed"], [style*="position:fixed"], [style*="position: absolute"],' +
      ' [style*="position:absolute"] { left: -9999px !important; display: none !important;' +
      ' visibility: hidden !important; }\n' +
      'body, html, main, .container, .main, .content, [class*="container"], [class*="main"],' +
      ' [class*="content"], #app, #root, body > div { margin-left: 0 !important; padding-left: 0 !important;' +
      ' width: 100% !important; max-width: 100% !important; left: 0 !important; }\n' +
      '.force-hidden-left-panel {' + gone + ' }\n';
    (document.head || document.documentElement).appendChild(sheet);
  }

  function both() { diagnose(); hide(); }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', function () {
      setTimeout(diagnose, 50);
      setTimeout(hide, 100);
    });
  } else {
    setTimeout(diagnose, 50);
    setTimeout(hide, 100);
  }
  [500, 1000, 2000].forEach(function (ms) { setTimeout(both, ms); });
  [3000, 5000, 8000].forEach(function (ms) { setTimeout(hide, ms); });
  setInterval(hide, 10000);
  if (document.body && window.MutationObserver) {
    new MutationObserver(function (mutations) {
      for (var i = 0; i < mutations.length; ++i) {
        if (mutations[i].addedNodes.length > 0) { setTimeout(hide, 300); return; }
      }
    }).observe(document.body, { childList: true, subtree: true });
  }
})();)JS");
}

} // namespace AFVideoShelfRules
