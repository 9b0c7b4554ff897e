#pragma once

#include <QString>

// The scripts the hosted web pages run: each hides the parts of the service's site that the
// main window shows itself (its header, tabs and left navigation).
namespace AFHostedPageScripts {

// Album page, at document start in the main frame: hides the site's top menu.
QString topMenuScript();
// Notes page, at document end in all frames: hides the module tabs.
QString notesNavigationScript();
// Life page, injected by its loader at document end in all frames: hides the left column, and
// keeps looking for it for a while.
QString sidebarScript();
// Life page, after each load.
QString afterLoadSidebarScript();
// Social web page: the test evaluation, the frame style and its fallback.
QString socialTestScript();
QString frameStyleScript();
QString marginFallbackScript();

} // namespace AFHostedPageScripts
