#pragma once

#include <QString>
#include <QUrl>

// The community section's pages on the site root and the scripts that leave only their main
// column.
namespace AFZadididPages {

// The path and query of a page type: 1 to 4 the sections, any other value the section's home
// "/home/".
QString pathForPageType(qint64 pageType);
// The page's address on the site root, over https.
QUrl urlForPageType(qint64 pageType);

// Injected at document end into every frame: hides the side bars, navigation and floating
// elements with a style element (again on load and 0.5, 1, 2 and 3 seconds later) and hides side
// bars the site adds afterwards as they are inserted.
QString layoutScript();
// Run after each finished navigation: hides the side bars directly and fits the main column;
// returns "成功调整江湖页面布局", or "mainMaster not found" on a page without one.
QString finishingLayoutScript();

} // namespace AFZadididPages
