// The video-shelf web page of the stand-in service (see endpoints_videoshelf.h).
#include "tools/standin/endpoints_videoshelf.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QFileInfo>

#include <mutex>

namespace standin {

namespace {

// What a test can change about the page. Both fields are read and written under the mutex; status
// 0 stands for the normal page.
struct ShelfState {
    std::mutex mutex;
    int status = 0;
    QString title = QStringLiteral("视频书架 - Vexo");
};

// Makes the state on first use, so a test may set the status or title before or after the
// endpoints are installed. Lookup and insertion share one lock, which keeps two first callers from
// making separate states. That lock is released on return, before the callers take the state's own
// mutex.
std::shared_ptr<ShelfState> shelfState(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    const QString key = QStringLiteral("videoshelf.state");
    auto it = state.values.find(key);
    if (it == state.values.end()) {
        auto created = std::make_shared<ShelfState>();
        state.values[key] = QVariant::fromValue(created);
        return created;
    }
    return it->second.value<std::shared_ptr<ShelfState>>();
}

// Escapes the double quote as well as "<", ">" and "&", so the result fits both element text and
// the double-quoted attributes of the page template.
QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// Looks only at what follows the last dot, in lower case: "Trip.Part1.MKV" counts as "mkv", while
// a name without a dot has an empty suffix and is left out.
bool isShelfVideoName(const QString &name)
{
    static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("avi"),
                                        QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("ts")};
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

// Returns finished HTML with the file names already escaped, which is why shelfPage inserts it as
// it is. The result is not empty even for a drive without videos: it is then the placeholder card.
QString shelfCards(const RemoteTree &tree)
{
    QString cards;
    for (const RemoteEntry &entry : tree.descendants(QStringLiteral("0"), false)) {
        if (!entry.isDirectory && isShelfVideoName(entry.name))
            cards += QStringLiteral("<div class=\"shelf-card\">%1</div>").arg(escaped(entry.name));
    }
    return cards.isEmpty() ? QStringLiteral("<div class=\"shelf-card empty\">书架上还没有视频</div>") : cards;
}

// `page` is the page's own address without its query ("/_role/videoshelf/storage/videoshelf" on a
// shared server); `port` the port the request came in on, for the foreign host's address.
QString shelfPage(const QString &title, const QString &greeting, const QString &cards, const QString &page,
                  const QString &scheme, int port, const QString &view)
{
    const QString foreign = QStringLiteral("%1://localhost:%2%3").arg(scheme).arg(port).arg(page);
    // All six values are filled in by a single arg() call. With chained calls, a title or file
    // name such as "100%2.mp4" would have its "%2" replaced by a later value. Every value except
    // the cards is escaped on the way in, so a caller must pass cards as ready markup.
    return QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>%1</title>
<style>
body { margin: 0; font-family: sans-serif; }
#leftPanel { position: absolute; left: 0; top: 0; width: 160px; height: 720px; background: #1f2430; color: #fff; }
#leftPanel a { display: block; padding: 10px 16px; color: #fff; }
#content { margin-left: 180px; padding: 16px; }
.shelf-card { display: inline-block; width: 120px; height: 60px; margin: 6px; background: #eef2f8; }
</style></head>
<body>
<div id="leftPanel" class="side-menu">
  <a href="#">存储</a><a href="#">社交</a><a href="#">生活</a><a href="#">我聊</a><a href="#">帮助</a>
  <a href="#">客户端</a><a href="#">退出</a>
</div>
<div id="content">
  <h2 id="greeting">%2</h2>
  <div id="shelf">%3</div>
  <p>
    <a id="shelfLink" href="%4?view=recent">最近观看</a>
    <a id="foreignLink" href="%5?view=foreign">外部网站</a>
    <a id="fileLink" href="file:///etc/hostname">本地文件</a>
    <a id="blankLink" href="%4?view=detail" target="_blank">在新窗口打开</a>
  </p>
  <form id="foreignForm" method="get" action="%5"><input type="hidden" name="view" value="form"></form>
  <button id="alertButton" onclick="alert('书架已更新')">提示</button>
  <button id="confirmButton" onclick="document.getElementById('confirmResult').textContent = String(confirm('移出书架吗？'))">确认</button>
  <span id="confirmResult"></span>
  <div id="view">%6</div>
</div>
</body></html>)HTML")
        .arg(escaped(title), escaped(greeting), cards, escaped(page), escaped(foreign), escaped(view));
}

} // namespace

// Takes effect from the next request; one that has already copied the state finishes with the old
// value.
void VideoShelfStandin::setStatus(VexoService &service, int status)
{
    auto state = shelfState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->status = status;
}

void VideoShelfStandin::setTitle(VexoService &service, const QString &title)
{
    auto state = shelfState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->title = title;
}

void installVideoShelfEndpoints(VexoService &service)
{
    VexoService *serviceRef = &service;
    service.route(QStringLiteral("videoshelf"), QStringLiteral("GET"), QStringLiteral("/storage/videoshelf"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      // Looked up per request instead of being captured, so the route itself holds
                      // no reference to the state between requests.
                      auto state = shelfState(*serviceRef);
                      int status = 0;
                      QString title;
                      {
                          // Only the copying happens under the lock, so building the page does not
                          // hold up a test that is changing the status or title.
                          std::lock_guard<std::mutex> lock(state->mutex);
                          status = state->status;
                          title = state->title;
                      }
                      // Decided before the cookie is read, so signed-in and signed-out callers get
                      // the same short page.
                      if (status != 0) {
                          response.status = status;
                          response.set_content("<html><body>书架暂不可用</body></html>", "text/html; charset=utf-8");
                          return;
                      }
                      const auto user
                          = authStandin(*serviceRef)
                                .userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
                      // A signed-in user without a name is greeted by the user identifier.
                      const QString greeting = user
                          ? QStringLiteral("%1 的书架").arg(user->userName.isEmpty() ? user->userID : user->userName)
                          : QStringLiteral("请登录");
                      // Without a user the shelf stays completely empty. The placeholder card
                      // comes from shelfCards, so it appears only for a signed-in user whose drive
                      // has no videos.
                      const QString cards = user ? shelfCards(*RemoteTree::of(*serviceRef)) : QString();
                      const QString scheme = serviceRef->baseUrl(QStringLiteral("videoshelf")).scheme();
                      const QString view = request.has_param("view")
                          ? QString::fromStdString(request.get_param_value("view"))
                          : QString();
                      const QString page = shelfPage(title, greeting, cards, QString::fromStdString(request.path),
                                                     scheme, request.local_port, view);
                      response.set_content(page.toStdString(), "text/html; charset=utf-8");
                  });
}

} // namespace standin
