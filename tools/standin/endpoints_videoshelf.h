#pragma once

// The video-shelf web page on its own host role ("videoshelf"), served over https when the
// service is:
//
//   videoshelf  GET  /storage/videoshelf   a titled page for the caller: a left panel of the
//                                          site's navigation, the caller's name and the drive's
//                                          videos as shelf cards; links to the page itself (the
//                                          service's domain), to a foreign host ("localhost" on the
//                                          same port), to a "file:" address and with
//                                          target="_blank"; a form sent to the foreign host; alert
//                                          and confirm buttons. Without a live session's cookies
//                                          the page says "请登录" instead of the name. The query
//                                          "view" is echoed into #view.
//
// Every request is recorded with its Cookie header like any other.

#include <QString>

namespace standin {

class VexoService;

struct VideoShelfStandin {
    // Answers the page with this status instead (0: the page as usual).
    static void setStatus(VexoService &service, int status);
    // The page's title (the default "视频书架 - Vexo"; empty: an empty <title>).
    static void setTitle(VexoService &service, const QString &title);
};

} // namespace standin
