/*
 * Supplies the addresses and page scripts for showing the site's community section with just its
 * main column. A page type goes through pathForPageType to a path with its query, which
 * urlForPageType joins to the Site host and forces to https. The two scripts pursue the same
 * layout by different means: the first uses a style element and an observer and runs repeatedly,
 * the second writes inline styles once and returns a result text. Nothing is kept on the C++ side;
 * what the first script has to remember lives in the page itself.
 */
#include "social/AFZadididPages.h"

#include "model/AFServiceHosts.h"

namespace AFZadididPages {

QString pathForPageType(qint64 pageType)
{
    // Values outside 1 to 4, zero and negative numbers included, get "/home/", so a caller needs
    // no range check. The query is part of the returned text: type 4 has none, type 2 carries
    // three parameters after its "?".
    switch (pageType) {
    case 1:
        return QStringLiteral("/home/mehome?&js_btn=3&home_type=2&top_select=8");
    case 2:
        return QStringLiteral("/home/mehome?&js_btn=16&star_type=0&order=1&top_select=3");
    case 3:
        return QStringLiteral("/home/mehome?&js_btn=36&home_type=2&order=1&top_select=9");
    case 4:
        return QStringLiteral("/home/userhome");
    default:
        return QStringLiteral("/home/");
    }
}

QUrl urlForPageType(qint64 pageType)
{
    QUrl url = AFServiceHosts::url(AFServiceHosts::Role::Site, pathForPageType(pageType));
    // Replaces whatever scheme the host setting gave; host, path and query stay as they are.
    url.setScheme(QStringLiteral("https"));
    return url;
}

QString layoutScript()
{
    // Safe to run repeatedly in one page: the old style element is removed by its id before a new
    // one is added, and the observer is stored on window so that a second one is not created.
    // Without the main column no style is added, but the observer still starts once there is a
    // body. The raw string needs its JS delimiter because the script itself contains quotes and
    // brackets.
    return QStringLiteral(R"JS((function () {
  var MAIN = 'body > div.container-frame > div.container-main > div.main-master';
  var CSS = [
    '.container-frame .container-sidebar, .container-frame .sidebar-nav, .container-main > .main-sidebar,',
    '.container-main > .main-nav, .container-main > .left-nav, .container-main > [class*="sidebar"],',
    '.container-main > [class*="nav"][class*="left"] { display: none !important; }',
    'body { margin: 0 !important; padding: 0 !important; overflow-x: hidden !important; }',
    '.container-frame { width: 100vw !important; max-width: 100% !important; margin: 0 !important; padding: 0 !important; }',
    '.container-main { width: 100% !important; max-width: 100% !important; margin: 0 !important; padding: 0 !important;',
    '  display: block !important; }',
    '.main-master { width: calc(100% - 30px) !important; max-width: calc(100% - 30px) !important;',
    '  margin: 0 15px !important; padding: 20px !important; box-sizing: border-box !important;',
    '  float: none !important; position: relative !important; left: 0 !important; }',
    '.main-master .content-wrapper, .main-master .main-content { width: 100% !important; }',
    '.mini-program-upgrade, .float-btn, .floating-button, [class*="float"], [class*="fixed-"],',
    '[class*="popup"] { display: none !important; }'
  ].join('\n');
  var HIDDEN_ADDED = ['container-sidebar', 'sidebar-nav', 'main-sidebar', 'main-nav'];

  function adjustZadididLayout() {
    var master = document.querySelector(MAIN);
    if (master) {
      var old = document.getElementById('zadidid-layout-style');
      if (old) old.remove();
      var style = document.createElement('style');
      style.id = 'zadidid-layout-style';
      style.textContent = CSS;
      (document.head || document.documentElement).appendChild(style);
    } else {
      console.log('[Halvern] main column not found yet; trying again');
    }
    if (!window.zadididLayoutObserver && document.body && window.MutationObserver) {
      window.zadididLayoutObserver = new MutationObserver(function (mutations) {
        mutations.forEach(function (mutation) {
          mutation.addedNodes.forEach(function (node) {
            if (node.nodeType !== 1 || !node.classList) return;
            for (var i = 0; i < HIDDEN_ADDED.length; ++i) {
              if (node.classList.contains(HIDDEN_ADDED[i])) {
                node.style.setProperty('display', 'none', 'important');
                return;
              }
            }
          });
        });
      });
      window.zadididLayoutObserver.observe(document.body, { childList: true, subtree: true });
    }
  }

  adjustZadididLayout();
  if (document.readyState !== 'complete')
    window.addEventListener('load', adjustZadididLayout);
  [500, 1000, 2000, 3000].forEach(function (ms) { setTimeout(adjustZadididLayout, ms); });
})();)JS");
}

QString finishingLayoutScript()
{
    // Inline "important" styles outrank the rules of a style sheet, so these settings win over the
    // page's own. The contains() test spares the main column and its ancestors, since hiding an
    // ancestor would hide the column too. A class text matches by substring: "left-nav" has both
    // "nav" and "left" and is hidden, "top-nav" has only one of them and stays.
    return QStringLiteral(R"JS((function () {
  var master = document.querySelector('body > div.container-frame > div.container-main > div.main-master');
  if (!master) return 'mainMaster not found';
  var all = document.querySelectorAll('.container-sidebar, .sidebar-nav, .main-sidebar, .main-nav, [class]');
  all.forEach(function (el) {
    var cls = el.getAttribute('class') || '';
    var hide = el.matches('.container-sidebar, .sidebar-nav, .main-sidebar, .main-nav')
               || cls.indexOf('sidebar') >= 0 || (cls.indexOf('nav') >= 0 && cls.indexOf('left') >= 0);
    if (hide && !el.contains(master)) {
      el.style.setProperty('display', 'none', 'important');
      el.style.setProperty('visibility', 'hidden', 'important');
    }
  });
  var rules = { 'width': 'calc(100% - 30px)', 'max-width': 'calc(100% - 30px)', 'margin': '0 15px',
                'padding': '20px', 'box-sizing': 'border-box', 'float': 'none', 'position': 'relative',
                'left': '0', 'display': 'block', 'visibility': 'visible' };
  Object.keys(rules).forEach(function (name) { master.style.setProperty(name, rules[name], 'important'); });
  return '成功调整江湖页面布局';
})();)JS");
}

} // namespace AFZadididPages
