// The web pages the main window hosts, as small fixture pages holding the elements that the
// window's scripts hide:
//
//   album        GET /                      site header and top menu
//   credentials  GET /  (the page's "#/")   the vault page under its header band and left column
//   vip          GET /?p=index_info_vip     the life page: a 200 x 600 left column at x 0 holding
//                                           the module names; without it while the state value
//                                           "webpages.vip.column" is false
//   site         GET /?mode=note            the notes page: module tabs, and blocks holding the
//                                           module words with few and with many children
//   site         GET /                      the social page: the frame, its main column and
//                                           siblings the frame style hides
//   site         GET /?ct=offline&...       the cloud downloads' requests (endpoints_offline.cpp)
//   site         GET /?ct=preview&...       the document preview page (endpoints_preview.cpp)
//
// Every request is recorded with its headers (the Cookie header among them) like any other.
#include "tools/standin/endpoints_offline.h"
#include "tools/standin/endpoints_preview.h"
#include "tools/standin/service.h"

#include <httplib.h>

namespace standin {

namespace {

const char kAlbumPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>相册</title></head>
<body style="margin:0">
<div class="header-wrap" id="headerWrap" style="height:45px">相册</div>
<div class="header-nav" id="headerNav">网盘 备份 密档 记事</div>
<div class="nav-bar" id="navBar">导航</div>
<div id="albumContent" style="height:600px;margin-left:96px;padding-top:64px">照片：暂无备份的照片</div>
</body></html>)";

// The site's own header band and left column sit where the window clips them off (50 and 80
// points), so that the vault shows in the window as the real page's would.
const char kCredentialsPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>密档</title></head>
<body style="margin:0">
<div id="vaultHeader" style="height:50px">密档</div>
<div id="vaultSide" style="position:absolute;left:0;top:50px;width:80px">导航</div>
<div id="vault" style="margin-left:96px;padding-top:16px">密档：暂无保存的密码与证件</div>
</body></html>)";

const char kLifePageWithColumn[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>生活</title></head>
<body style="margin:0">
<div id="leftColumn" style="position:absolute;left:0;top:0;width:200px;height:600px">存储 社交 生活 新建</div>
<div id="vipContent" style="margin-left:220px;height:600px">会员</div>
</body></html>)";

const char kLifePagePlain[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>生活</title></head>
<body style="margin:0"><div id="vipContent" style="height:300px">会员</div></body></html>)";

const char kNotesPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>记事</title></head>
<body style="margin:0">
<div class="nav-tabs" id="navTabs">标签</div>
<section id="fewChildren"><span>网盘</span><span>备份</span><span>密档</span><span>记事</span></section>
<section id="missingNotes"><span>网盘</span><span>备份</span><span>密档</span></section>
<section id="tenChildren"><span>网盘</span><span>备份</span><span>密档</span><span>记事</span><span>1</span><span>2</span><span>3</span><span>4</span><span>5</span><span>6</span></section>
<div id="notesContent" style="margin-left:96px;padding-top:64px">笔记：暂无内容</div>
</body></html>)";

const char kSocialPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>社交</title></head>
<body style="margin:0">
<div id="siteHeader">头部</div>
<div class="container-frame" id="frame">
  <div id="frameSide">侧栏</div>
  <div class="container-main" id="main"><div id="mainAside">旁栏</div><div class="main-master" id="master">动态</div></div>
</div>
</body></html>)";

void replyHtml(httplib::Response &response, const char *page)
{
    response.set_content(page, "text/html; charset=utf-8");
}

} // namespace

void installWebPageEndpoints(VexoService &service)
{
    const QString get = QStringLiteral("GET");
    const QString root = QStringLiteral("/");
    service.route(QStringLiteral("album"), get, root,
                  [](const httplib::Request &, httplib::Response &response) { replyHtml(response, kAlbumPage); });
    service.route(QStringLiteral("credentials"), get, root,
                  [](const httplib::Request &, httplib::Response &response) { replyHtml(response, kCredentialsPage); });
    ServiceState *state = &service.state();
    service.route(QStringLiteral("vip"), get, root, [state](const httplib::Request &, httplib::Response &response) {
        bool column = true;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            const auto it = state->values.find(QStringLiteral("webpages.vip.column"));
            if (it != state->values.end())
                column = it->second.toBool();
        }
        replyHtml(response, column ? kLifePageWithColumn : kLifePagePlain);
    });
    VexoService *serviceRef = &service;
    service.route(QStringLiteral("site"), get, root, [serviceRef](const httplib::Request &request, httplib::Response &response) {
        if (request.has_param("ct") && answerPreviewPage(*serviceRef, request, response))
            return;
        if (request.has_param("ct") && answerOfflineSitePage(*serviceRef, request, response))
            return;
        const bool notes = request.has_param("mode") && request.get_param_value("mode") == "note";
        replyHtml(response, notes ? kNotesPage : kSocialPage);
    });
}

} // namespace standin
