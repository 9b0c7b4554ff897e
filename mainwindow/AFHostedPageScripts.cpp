/*
 * Returns JavaScript source as strings for the hosted web views to run; nothing here runs it. The
 * scripts hide parts of a page with style rules for known ids and class names, and some also
 * search the finished page by text or size, because the site may build those parts late.
 * appendStyle supplies the style-adding statement that the notes, life and frame scripts embed.
 * Selectors and words must match the site's markup, so a change there makes a script miss its
 * target.
 */
#include "mainwindow/AFHostedPageScripts.h"

#include <QJsonDocument>
#include <QVariantList>

namespace AFHostedPageScripts {

namespace {
// A statement that appends a style element holding `css` (and named `id`, when given) to the head.
QString appendStyle(const QString &css, const QString &id = QString())
{
    // JSON does the quoting: the text becomes a one-element array such as ["body { left: 0; }"],
    // with quotes and line breaks escaped, and the script reads it back with [0]. Rules holding
    // double quotes, like [class*="nav-tab"], would otherwise end the JavaScript string early.
    const QString quoted = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{css}).toJson(QJsonDocument::Compact));
    QString script = QStringLiteral("(function () { var style = document.createElement('style'); ");
    // The id goes between single quotes unescaped, so it must not contain one.
    if (!id.isEmpty())
        script += QStringLiteral("style.id = '") + id + QStringLiteral("'; ");
    return script + QStringLiteral("style.textContent = ") + quoted
           + QStringLiteral("[0]; document.head.appendChild(style); })();\n");
}
} // namespace

// At document start the header does not exist yet, so hiding waits for DOMContentLoaded. The
// passes at 500 and 1000 ms catch a header that the page's own scripts add or show again later.
// Each pass hides only the first match of each selector and skips selectors without a match.
QString topMenuScript()
{
    return QStringLiteral(R"JS((function () {
    function hideTopMenu() {
        ['.header-nav', '.nav-bar', '.header-wrap'].forEach(function (selector) {
            var element = document.querySelector(selector);
            if (element) element.style.display = 'none';
        });
    }
    if (document.readyState !== 'loading') {
        hideTopMenu();
    } else {
        document.addEventListener('DOMContentLoaded', hideTopMenu);
    }
    setTimeout(hideTopMenu, 500);
    setTimeout(hideTopMenu, 1000);
})();)JS");
}

// Hides tabs with known class names at once, then after 500 ms looks for a block whose text holds
// all four module names. Ancestors of that block hold the same words, so all matches are collected
// first and one is hidden only if none of its children matched too. With body > header > ul and
// one name per list item, all three match but only the ul is hidden. An element with ten or more
// children is left alone.
QString notesNavigationScript()
{
    return QStringLiteral("(function () {\n")
           + appendStyle(QStringLiteral(".nav-tabs, .tabs-container, .navigation-tabs, .top-menu, .menu-tabs, "
                                        "[class*=\"nav-tab\"], [class*=\"tab-menu\"], [class*=\"menu-bar\"] "
                                        "{ display: none !important; }"))
           + QStringLiteral(R"JS(    setTimeout(function () {
        var all = document.querySelectorAll('*');
        var holders = new Set();
        for (var i = 0; i < all.length; i++) {
            var text = all[i].innerText || all[i].textContent || '';
            if (text.indexOf('网盘') >= 0 && text.indexOf('备份') >= 0 && text.indexOf('密档') >= 0
                && text.indexOf('记事') >= 0)
                holders.add(all[i]);
        }
        // The block that holds the module names, not a container of it: the page's root and body
        // hold every word of the page.
        holders.forEach(function (element) {
            if (element.children.length >= 10) return;
            for (var c = 0; c < element.children.length; c++)
                if (holders.has(element.children[c])) return;
            element.style.display = 'none';
        });
    }, 500);
})();)JS");
}

// The first search runs 100 ms after injection and repeats each second until a column is found or
// ten attempts are used; DOMContentLoaded, if still to come, resets the count and starts another
// search. Two seconds in, an observer searches again whenever nodes are added to the body, and
// those passes count as attempts too. A column must be 61 to 249 px wide if measured in whole
// pixels, over 400 px high, start left of 100 px and contain one of the listed words; a 200 x 800
// box at the left edge qualifies.
QString sidebarScript()
{
    // The known ids and classes are covered by this rule first; the search below is for a column
    // it does not match. Hiding changes only attributes, which the observer does not watch, so it
    // does not set off another pass. Matches inside iframes do not set found, so they do not end
    // the retries. The id check keeps the second style element from being added twice.
    return QStringLiteral("(function () {\n")
           + appendStyle(QStringLiteral("#js-main_leftUI, .container-leftside { display: none !important; "
                                        "visibility: hidden !important; width: 0 !important; min-width: 0 !important; "
                                        "max-width: 0 !important; overflow: hidden !important; } "
                                        ".container-rightside { margin-left: 0 !important; padding-left: 0 !important; "
                                        "left: 0 !important; width: 100% !important; max-width: 100% !important; } "
                                        "body { padding-left: 0 !important; }"))
           + QStringLiteral(R"JS(    console.log('CSS样式注入成功');

    var attempts = 0;
    var maxAttempts = 10;
    var words = ['存储', '社交', '生活', '新建', '我聊', '帮助', '传输', '设置'];
    var frameWords = ['存储', '社交', '生活', '新建'];
    function containsAny(text, list) {
        for (var i = 0; i < list.length; i++) if (text.indexOf(list[i]) >= 0) return true;
        return false;
    }
    function hideSidebar() {
        console.log('尝试隐藏左侧导航栏，第 ' + (attempts + 1) + ' 次');
        attempts++;
        var found = false;
        var all = document.querySelectorAll('*');
        for (var i = 0; i < all.length; i++) {
            var element = all[i];
            if (!element.style) continue;
            var box = element.getBoundingClientRect();
            if (box.width > 60 && box.width < 250 && box.height > 400 && box.left < 100) {
                var text = element.innerText || element.textContent || '';
                if (containsAny(text, words)) {
                    ['display:none', 'visibility:hidden', 'opacity:0', 'width:0', 'min-width:0', 'max-width:0',
                     'overflow:hidden'].forEach(function (pair) {
                        var parts = pair.split(':');
                        element.style.setProperty(parts[0], parts[1], 'important');
                    });
                    console.log('找到左侧导航元素:', element, box.left, box.width, box.height);
                    found = true;
                }
            }
        }
        var frames = document.querySelectorAll('iframe');
        for (var f = 0; f < frames.length; f++) {
            try {
                var inner = frames[f].contentDocument;
                if (!inner) continue;
                var items = inner.querySelectorAll('*');
                for (var j = 0; j < items.length; j++) {
                    var item = items[j];
                    if (!item.style) continue;
                    var itemText = item.innerText || item.textContent || '';
                    if (containsAny(itemText, frameWords)) item.style.setProperty('display', 'none', 'important');
                }
            } catch (error) {
                console.log('无法访问iframe内容:', error);
            }
        }
        if (!document.getElementById('hide-sidebar-style')) {
            var hide = document.createElement('style');
            hide.id = 'hide-sidebar-style';
            hide.textContent = '.sidebar, .side-bar, .left-sidebar, .left-nav, .side-nav, .nav-sidebar, '
                + '.navigation-sidebar, .menu-sidebar, .app-sidebar, [class*="sidebar"], [class*="side-nav"], '
                + '[class*="left-menu"], [class*="left-bar"], [class*="aside"], aside { display: none !important; '
                + 'visibility: hidden !important; width: 0 !important; min-width: 0 !important; '
                + 'max-width: 0 !important; overflow: hidden !important; } '
                + '.main, .content, .main-content, [class*="main"], [class*="content"] { margin-left: 0 !important; '
                + 'padding-left: 0 !important; left: 0 !important; width: 100% !important; max-width: 100% !important; }';
            (document.head || document.documentElement).appendChild(hide);
            console.log('已注入CSS样式来隐藏侧边栏');
        }
        if (!found && attempts < maxAttempts) {
            setTimeout(hideSidebar, 1000);
        } else if (found) {
            console.log('成功隐藏左侧导航栏');
        } else {
            console.log('达到最大尝试次数，停止查找');
        }
    }
    setTimeout(hideSidebar, 100);
    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', function () {
            attempts = 0;
            setTimeout(hideSidebar, 500);
        });
    }
    var observing = false;
    setTimeout(function () {
        if (!document.body || observing) return;
        observing = true;
        new MutationObserver(function (mutations) {
            for (var m = 0; m < mutations.length; m++) {
                if (mutations[m].addedNodes.length > 0) {
                    hideSidebar();
                    return;
                }
            }
        }).observe(document.body, { childList: true, subtree: true });
        console.log('DOM观察器已启动');
    }, 2000);
})();)JS");
}

// Handles the left column by id, and by class only when the id is absent, then moves the main area
// into the freed space. The inline styles act on the elements present now, while the appended
// !important rules also cover elements the page creates later. The string literals form one
// function: the first opens it and the last closes it, so appendStyle's statement runs inside.
QString afterLoadSidebarScript()
{
    return QStringLiteral(R"JS((function () {
    console.log('执行页面加载完成后的隐藏脚本');
    var left = document.getElementById('js-main_leftUI');
    if (left) {
        left.style.display = 'none';
        console.log('成功隐藏左侧导航栏 by ID');
    } else {
        var byClass = document.querySelector('.container-leftside');
        if (byClass) {
            byClass.style.display = 'none';
            console.log('成功隐藏左侧导航栏 by Class');
        }
    }
    var right = document.querySelector('.container-rightside');
    if (right) {
        right.style.marginLeft = '0';
        right.style.paddingLeft = '0';
        right.style.left = '0';
        right.style.width = '100%';
        console.log('调整主内容区域成功');
    }
)JS")
           + appendStyle(QStringLiteral("#js-main_leftUI, .container-leftside { display: none !important; } "
                                        ".container-rightside { margin-left: 0 !important; padding-left: 0 !important; "
                                        "width: 100% !important; }"))
           + QStringLiteral("    console.log('隐藏脚本执行完成');\n})();");
}

// The closing 'test ok' expression is the script's value. It changes nothing on the page and only
// shows whether evaluation works before the style is tried.
QString socialTestScript()
{
    return QStringLiteral("console.log('[Halvern] 测试JavaScript执行'); 'test ok';");
}

// Leaves one chain visible, body > .container-frame > .container-main > .main-master, by hiding
// the siblings at each level. The selectors need exactly this nesting: a wrapper between two
// levels would be hidden with everything in it. The last rule leaves 15 px on either side, so in a
// 1000 px parent the content is 970 px wide.
QString frameStyleScript()
{
    return appendStyle(QStringLiteral("body > *:not(.container-frame) { display: none !important; }\n"
                                      ".container-frame > *:not(.container-main) { display: none !important; }\n"
                                      ".container-main > *:not(.main-master) { display: none !important; }\n"
                                      ".container-frame { width: 100vw !important; }\n"
                                      ".container-main { width: 100% !important; }\n"
                                      ".main-master { width: calc(100% - 30px) !important; margin: 0 auto !important; }"))
           + QStringLiteral("'style added';");
}

// Touches only the body's margin, so it needs neither the head element nor the site's class names.
QString marginFallbackScript() { return QStringLiteral("document.body.style.marginLeft = '0';"); }

} // namespace AFHostedPageScripts
