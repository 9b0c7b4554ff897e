// The hosted pages' plain parts: the clip of each page, the page addresses by host role, and the
// step that puts the login cookies into a store before one load.
#include "ui/hostedweb/AFCookieLoadGate.h"
#include "mainwindow/AFHostedPageLayout.h"
#include "tests/support/qstring_printer.h"
#include "ui/hostedweb/AFHostedWebView.h"
#include "ui/hostedweb/AFWebLoadFailure.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Checks plain functions and one small state holder, without opening a window or a web view.
// Tables of inputs and expected results cover load error messages, engine flags, clip geometry,
// page addresses and the cookie domain. The cookie gate tests follow one object through its life:
// start() hands each cookie to a setter, cookieStored() ticks names off, and the load callback
// runs once when no name is left. Addresses and the cookie domain are read from environment
// variables, which belong to the whole process, so those tests unset them at the end.
TEST(HostedWebEngine, APageThatCannotLoadIsDescribedInTheInterfacesWords)
{
    // The engine's network error codes, and what the preview and the hosted pages say.
    const struct {
        int code;
        const char *expected;
    } rows[] = {
        {-102, "未能连接到服务器。"}, // connection refused: the service is down
        {-109, "未能连接到服务器。"},
        {-105, "未能找到使用指定主机名的服务器。"},
        {-7, "请求超时。"},
        {-118, "请求超时。"},
        {-101, "网络连接已中断。"},
        {-106, "似乎已断开与互联网的连接。"},
        {-202, "此服务器的证书无效。"}, // an authority nobody trusts
        {-107, "发生了SSL错误，无法建立与该服务器的安全连接。"},
        {-310, "重定向次数过多。"},
        {-999999, "未知错误。"},
    };
    // Different codes may share a sentence, as -102 and -109 do. The last row has a code without a
    // sentence of its own and must fall back to the general one, never to an empty text.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(webLoadFailureDescription(row.code), QString::fromUtf8(row.expected));
    }
}

// The language flag is appended only when none is given, and flags already there keep their order
// and text. Blank input yields the flag alone, without a leading space. The match has to include
// the equals sign: --language-model=x also begins with --lang but names no language.
TEST(HostedWebEngine, TheEngineIsStartedInTheInterfacesLanguage)
{
    const struct {
        const char *flags;
        const char *expected;
    } rows[] = {
        {"", "--lang=zh-CN"},
        {"  ", "--lang=zh-CN"},
        {"--no-sandbox --disable-gpu", "--no-sandbox --disable-gpu --lang=zh-CN"},
        {"--lang=en-US --no-sandbox", "--lang=en-US --no-sandbox"}, // a language given stays
        {"--no-sandbox --lang=fr", "--no-sandbox --lang=fr"},
        {"--language-model=x", "--language-model=x --lang=zh-CN"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(hostedWebEngineFlags(QByteArray(row.flags)), QByteArray(row.expected));
    }
}

TEST(HostedPageLayout, ClipGeometryOfEveryPage)
{
    const struct {
        AFHostedPage page;
        const char *name;
        bool inContentArea;
        double rootLeading;
        // A negative origin pushes the page's left or top strip out of the clip, and the size
        // grows by the same amount so that the far edges still meet. For the album that is 1000 +
        // 80 = 1080 wide and 700 + 45 = 745 high.
        AFHostedPageGeometry rect; // in a 1000 x 700 clip
        double draggable;
    } rows[] = {
        {AFHostedPage::Album, "album", true, 0, {-80, -45, 1080, 745}, 0},
        {AFHostedPage::Credentials, "credentials", true, 0, {-80, -50, 1080, 750}, 0},
        {AFHostedPage::Notes, "notes", true, 0, {-80, -45, 1080, 745}, 0},
        {AFHostedPage::LifeVIP, "life", false, 80, {-80, 0, 1080, 700}, 0},
        {AFHostedPage::SocialWeb, "social", false, 80, {-150, 0, 1150, 700}, 60},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const AFHostedPageClip clip = hostedPageClip(row.page);
        EXPECT_EQ(clip.inContentArea, row.inContentArea);
        EXPECT_EQ(clip.rootLeading, row.rootLeading);
        EXPECT_EQ(clip.draggableAreaHeight, row.draggable);
        // The sizes and offsets are whole numbers, which doubles hold exactly, so comparing with
        // EXPECT_EQ needs no tolerance.
        const AFHostedPageGeometry rect = hostedWebViewRect(row.page, 1000, 700);
        EXPECT_EQ(rect.x, row.rect.x);
        EXPECT_EQ(rect.y, row.rect.y);
        EXPECT_EQ(rect.width, row.rect.width);
        EXPECT_EQ(rect.height, row.rect.height);
        // The part of the web view inside the clip is the clip's whole area.
        EXPECT_EQ(rect.x + rect.width, 1000);
        EXPECT_EQ(rect.y + rect.height, 700);
    }
}

TEST(HostedPageLayout, AddressesByHostRole)
{
    // The four overrides differ on purpose: this one is plain http and must come out as https, and
    // some end in a slash while others do not. Each address must still have exactly one slash
    // between the host part and what follows.
    qputenv("HALVERN_HOST_ALBUM", "http://127.0.0.1:4001/_role/album");
    qputenv("HALVERN_HOST_CREDENTIALS", "https://127.0.0.1:4002");
    qputenv("HALVERN_HOST_VIP", "https://127.0.0.1:4003/");
    qputenv("HALVERN_HOST_SITE", "https://127.0.0.1:4004/_role/site");
    const struct {
        AFHostedPage page;
        const char *address;
    } rows[] = {
        {AFHostedPage::Album, "https://127.0.0.1:4001/_role/album/"},
        {AFHostedPage::Credentials, "https://127.0.0.1:4002/#/"},
        {AFHostedPage::Notes, "https://127.0.0.1:4004/_role/site/?mode=note"},
        {AFHostedPage::LifeVIP, "https://127.0.0.1:4003/?p=index_info_vip"},
        {AFHostedPage::SocialWeb, "https://127.0.0.1:4004/_role/site/"},
    };
    // Notes and the social page share the site host and differ only in the query, so a change to
    // that override moves both.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(hostedPageURL(row.page).toString(), QString::fromUtf8(row.address));
    }
    // The overrides must go before the next two checks, which look at the built-in host names. The
    // loop above uses EXPECT and not ASSERT, so a failing row cannot skip this cleanup.
    for (const char *name : {"HALVERN_HOST_ALBUM", "HALVERN_HOST_CREDENTIALS", "HALVERN_HOST_VIP", "HALVERN_HOST_SITE"})
        qunsetenv(name);
    EXPECT_EQ(hostedPageURL(AFHostedPage::Album).host(), AFServiceHosts::hostName(AFServiceHosts::Role::Album));
    EXPECT_NE(AFServiceHosts::hostName(AFServiceHosts::Role::Album), AFServiceHosts::hostName(AFServiceHosts::Role::VIP));
}

// A host name gets a leading dot so that the cookie covers its subdomains, and a dot already there
// is not doubled. An IP address has no subdomains and stays as it is.
TEST(HostedPageLayout, CookieDomain)
{
    const struct {
        const char *domain;
        const char *cookieDomain;
    } rows[] = {{"vexo.com", ".vexo.com"}, {".example.org", ".example.org"}, {"127.0.0.1", "127.0.0.1"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.domain);
        qputenv("HALVERN_SERVICE_DOMAIN", row.domain);
        EXPECT_EQ(hostedPageCookieDomain(), QString::fromUtf8(row.cookieDomain));
    }
    qunsetenv("HALVERN_SERVICE_DOMAIN");
}

const QMap<QString, QString> kFive = {{QStringLiteral("UID"), QStringLiteral("u")},   {QStringLiteral("SEID"), QStringLiteral("s")},
                                      {QStringLiteral("CID"), QStringLiteral("c")},   {QStringLiteral("KID"), QStringLiteral("k")},
                                      {QStringLiteral("user_id"), QStringLiteral("42")}};

// A store that keeps what it was given and confirms when told.
struct RecordingStore {
    QStringList set;
    QStringList refused; // names it cannot make
    // A refused name returns false and is not recorded. Otherwise the comma expression appends the
    // name and yields true, so `set` lists just the cookies that still await confirmation.
    bool operator()(const QString &name, const QString &) { return refused.contains(name) ? false : (set << name, true); }
};

TEST(CookieLoadGate, LoadsOnceAfterTheLastCookieIsStored)
{
    int loads = 0;
    AFCookieLoadGate gate(kFive, [&] { ++loads; });
    RecordingStore store;
    // The lambda refers to the test's own store. Passing the store itself could record into a
    // copy, and `store.set` would then stay empty here.
    gate.start([&](const QString &n, const QString &v) { return store(n, v); });
    EXPECT_EQ(store.set.size(), 5);
    EXPECT_EQ(gate.pendingNames().size(), 5);
    // Four of the five names, in an order unlike that of kFive, with SEID held back: the gate must
    // go by names, not by sequence.
    const QStringList order = {QStringLiteral("KID"), QStringLiteral("UID"), QStringLiteral("user_id"), QStringLiteral("CID")};
    for (const QString &name : order) {
        gate.cookieStored(name);
        gate.cookieStored(name); // a repeat counts once
        gate.cookieStored(QStringLiteral("other")); // a cookie the page set itself
        // A bare counter of calls would reach five on the second call of the second round. Loads
        // staying at zero shows that repeats and unknown names are left out.
        EXPECT_EQ(loads, 0) << name.toStdString();
    }
    gate.cookieStored(QStringLiteral("SEID"));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(gate.hasLoaded());
    gate.cookieStored(QStringLiteral("SEID"));
    gate.start([&](const QString &n, const QString &v) { return store(n, v); });
    EXPECT_EQ(loads, 1) << "one load per gate";
    EXPECT_EQ(store.set.size(), 5) << "a second start sets nothing";
}

TEST(CookieLoadGate, CookiesThatCannotBeMadeAreCountedAtOnce)
{
    const struct {
        const char *name;
        QStringList refused;
        // Five cookies less the refused ones: 5, 4 and 0.
        int storedNeeded; // confirmations before the load
    } rows[] = {
        {"none refused", {}, 5},
        {"one refused", {QStringLiteral("KID")}, 4},
        {"all refused", kFive.keys(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        int loads = 0;
        AFCookieLoadGate gate(kFive, [&] { ++loads; });
        RecordingStore store;
        store.refused = row.refused;
        gate.start([&](const QString &n, const QString &v) { return store(n, v); });
        EXPECT_EQ(store.set.size(), row.storedNeeded);
        // With every cookie refused this loop does not run at all, so the load must already have
        // happened inside start().
        for (int i = 0; i < store.set.size(); ++i) {
            EXPECT_EQ(loads, 0);
            gate.cookieStored(store.set.at(i));
        }
        EXPECT_EQ(loads, 1);
    }
}

TEST(CookieLoadGate, NoCookiesLoadAtOnceAndSynchronousStoresLoadOnce)
{
    int loads = 0;
    AFCookieLoadGate empty({}, [&] { ++loads; });
    // With nothing to wait for, no cookieStored() call will ever come, so start() itself has to
    // trigger the load.
    empty.start([](const QString &, const QString &) { return true; });
    EXPECT_EQ(loads, 1);

    // A store that confirms while it is being written to.
    loads = 0;
    AFCookieLoadGate *self = nullptr;
    AFCookieLoadGate gate(kFive, [&] { ++loads; });
    self = &gate;
    gate.start([&](const QString &name, const QString &) {
        // The confirmation arrives while start() is still handing out cookies and before this
        // setter has returned true. The gate has to cope with that re-entry and still end with one
        // load, neither none nor one per cookie.
        self->cookieStored(name);
        return true;
    });
    EXPECT_EQ(loads, 1);
}

} // namespace
