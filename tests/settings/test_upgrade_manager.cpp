/*
 * Checks the update check end to end against a stub HTTP server, then the pure helpers beside it.
 * Tests that go over HTTP point HALVERN_HOST_VERSION at their own stub, register a reply for the
 * path and spin the main loop until the answer has come in. One reply then shows up in three
 * places that must agree: the manager's state, the callback's arguments and the kept version
 * record. The termination handler and the salt preference are shared by the whole process, so the
 * tests that change them put them back.
 */
#include "platform/user_defaults.h"
#include <QCryptographicHash>
#include "settings/AFUpgradeManager.h"
#include "settings/windows/AFUpgradeWindowController.h"

#include "model/AFServiceHosts.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <QPushButton>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The stub is keyed by method and path, so replies are registered and requests looked up under
// this exact text.
const QString kPath = QStringLiteral("/1/mac/1.0.0/api/getVer");

// Keeps the callback's arguments for later checks. The done flag tells a callback that reported
// false and null from one that has not run yet.
struct CheckOutcome {
    bool done = false;
    bool hasNewVersion = false;
    AFVersionInfoPtr info;
    platform::OptionalError error;
};

// Turns the asynchronous check into a call that returns its outcome. It uses EXPECT because
// gtest's ASSERT macros need a void function; after a timeout the caller gets the default values.
CheckOutcome check(const std::shared_ptr<AFUpgradeManager> &manager)
{
    CheckOutcome outcome;
    manager->checkForUpdateWithMethod(1, [&](bool has, const AFVersionInfoPtr &info, const platform::OptionalError &error) {
        outcome = {true, has, info, error};
    });
    EXPECT_TRUE(tests::spinUntil([&] { return outcome.done; }));
    return outcome;
}

} // namespace

TEST(UpgradeVersionCompare, DottedNumericTable)
{
    struct Row {
        const char *from;
        const char *to;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 beats 1.9, and a missing part counts as zero, so 1.2
    // equals 1.2.0. Surrounding white space is ignored, and an empty target is no update.
    const Row rows[] = {{"1.2", "1.2.0", false}, {"1.9", "1.10", true},    {"2.0", "2.0beta", false},
                        {"1.0.0", " 1.0.1\n", true}, {"1.0.0", "1.0.0", false}, {"1.2.3", "1.2", false},
                        {"1.0", "0beta.5", false},  {"1.0.0", "", false},      {"0.9", "1", true}};
    for (const Row &row : rows)
        EXPECT_EQ(AFUpgradeManager::isNeedUpdateFromVersion(QString::fromLatin1(row.from), QString::fromLatin1(row.to)),
                  row.newer)
            << row.from << " -> " << row.to;
    // An unknown current version gives no update, even against "2".
    EXPECT_FALSE(AFUpgradeManager::isNeedUpdateFromVersion(QString(), QStringLiteral("2")));
}

TEST(UpgradeManager, RepliesSetStateAndRecord)
{
    tests::StubServer server;
    qputenv("HALVERN_HOST_VERSION", server.baseUrl().toString().toUtf8());
    struct Row {
        const char *label;
        tests::StubReply reply;
        qint64 state;
        bool newer;
        bool errorExpected;
    };
    // The failing rows that carry a version name 9.0, which is above 1.0.0, so their "not newer"
    // must come from the state field and not from the comparison.
    const Row rows[] = {
        {"newer", tests::StubReply::json(R"({"state":true,"data":{"version_code":"2.1.0","version_type":2,"version_size":7,"version_url":"u","version_desc":"d"}})"), 4, true, false},
        {"same", tests::StubReply::json(R"({"state":true,"data":{"version_code":"1.0.0","version_type":0}})"), 3, false, false},
        {"state false", tests::StubReply::json(R"({"state":false,"data":{"version_code":"9.0"}})"), 2, false, true},
        // "state" read as a boolean, numbers read as integers, from texts too.
        {"state \"no\"", tests::StubReply::json(R"({"state":"no","data":{"version_code":"9.0"}})"), 2, false, true},
        {"state \"007\", numbers as texts",
         tests::StubReply::json(R"({"state":"007","data":{"version_code":"2.1.0","version_type":"2","version_size":"7 bytes"}})"), 4,
         true, false},
        {"not json", tests::StubReply::text("<html>"), 2, false, true},
        {"server error", tests::StubReply::json("{}", 500), 2, false, true},
    };
    // One manager serves all rows, so each reply has to replace the state the row before it left
    // behind.
    auto manager = std::make_shared<AFUpgradeManager>();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        server.on(QStringLiteral("GET"), kPath, row.reply);
        const CheckOutcome outcome = check(manager);
        EXPECT_EQ(manager->currentProcess(), row.state);
        EXPECT_EQ(outcome.hasNewVersion, row.newer);
        EXPECT_EQ(outcome.error.has_value(), row.errorExpected);
        // Two rows get here, one with JSON numbers and one with texts; "7 bytes" must still give a
        // size of 7.
        if (row.newer) {
            ASSERT_TRUE(outcome.info);
            EXPECT_EQ(outcome.info->versionCode, QStringLiteral("2.1.0"));
            EXPECT_EQ(outcome.info->upgradeType, 2);
            EXPECT_EQ(outcome.info->fileSize, 7);
        } else {
            EXPECT_FALSE(outcome.info);
        }
        // The HTTP 500 row also ends in state 2 but is left out here: this domain, code and text
        // belong to replies that arrived and could not be used.
        if (row.state == 2 && QString::fromLatin1(row.label) != QStringLiteral("server error")) {
            EXPECT_EQ(outcome.error->domain, QStringLiteral("AFUpgradeManager"));
            EXPECT_EQ(outcome.error->code, -1);
            EXPECT_EQ(outcome.error->localizedDescription, QStringLiteral("解析更新信息失败"));
        }
    }
    // The failed checks after the "same" answer kept it cleared; a newer answer then a failure keeps the record.
    server.on(QStringLiteral("GET"), kPath, rows[0].reply);
    check(manager);
    server.on(QStringLiteral("GET"), kPath, tests::StubReply::json(R"({"state":false})"));
    check(manager);
    ASSERT_TRUE(manager->currentVersionInfo());
    EXPECT_EQ(manager->currentVersionInfo()->versionCode, QStringLiteral("2.1.0"));

    // The request carries the query the service checks.
    const auto requests = server.requests(kPath);
    ASSERT_FALSE(requests.isEmpty());
    const QUrlQuery query = requests.last().query;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ac")), QStringLiteral("get"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("app_os")), QStringLiteral("Halvern_macOS_Intel"));
    // A SHA-1 digest is 20 bytes, hence 40 hex digits.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token")).size(), 40);
}

// The token is the SHA-1 of "<app_os>-<salt>-<time>"; the salt is a preference, so a deployment
// can change it without a new build.
TEST(UpgradeManager, TokenFollowsTheConfiguredSalt)
{
    // The time is passed in, so the same salt gives the same token on every call.
    auto tokenFor = [](qint64 time) {
        const QUrlQuery query(QUrl(AFUpgradeManager::buildCheckUpdateURL(time, QStringLiteral("12.0.0"))).query());
        return query.queryItemValue(QStringLiteral("token"));
    };
    // Taken before the preference is set, to compare with after it is removed.
    const QString defaultToken = tokenFor(1700000000);
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("another-salt-1234"), QStringLiteral("AFUpgradeTokenSalt"));
    EXPECT_EQ(tokenFor(1700000000),
              QString::fromLatin1(QCryptographicHash::hash("Halvern_macOS_Intel-another-salt-1234-1700000000",
                                                           QCryptographicHash::Sha1).toHex()));
    EXPECT_NE(tokenFor(1700000000), defaultToken);
    platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("AFUpgradeTokenSalt"));
    EXPECT_EQ(tokenFor(1700000000), defaultToken);
}

TEST(UpgradeWindow, ForcedUpdateQuitsInsteadOfClosing)
{
    tests::StubServer server;
    qputenv("HALVERN_HOST_VERSION", server.baseUrl().toString().toUtf8());
    server.on(QStringLiteral("GET"), kPath,
              tests::StubReply::json(R"({"state":true,"data":{"version_code":"3.0","version_type":2,"version_desc":"修复"}})"));
    int terminations = 0;
    // Counts the requests to quit, so that the test process keeps running.
    AFUpgradeManager::setTerminationHandler([&] { ++terminations; });
    QPointer<AFUpgradeWindowController> controller = new AFUpgradeWindowController(1);
    EXPECT_FALSE(controller->laterButton()); // built on first use
    controller->showWindow();
    EXPECT_FALSE(controller->laterButton()->isVisibleTo(controller->window())); // launch check: no "later" while checking
    ASSERT_TRUE(tests::spinUntil([&] { return controller->versionInfo() != nullptr; }));
    EXPECT_EQ(controller->headline(), QStringLiteral("发现重要更新，请立即升级！"));
    // A forced update refuses the close: close() returns false, the window stays up and one
    // termination is requested instead.
    EXPECT_FALSE(controller->window()->close());
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(controller->window()->isVisible());
    controller->cancelButtonClicked();
    EXPECT_EQ(terminations, 2);
    // The handler refers to the local counter, so it must be cleared before this test returns.
    AFUpgradeManager::setTerminationHandler({});
    // The QPointer is null if the controller is already gone, and deleting null does nothing.
    delete controller.data();
}

TEST(UpgradeWindow, ReleaseNotesFormatting)
{
    // Empty notes give a default line. Otherwise lines are trimmed, blank ones dropped and a
    // bullet added, except where a line starts with a digit or has a bullet: "2 items" stays as it
    // is, "more" becomes "• more".
    const std::pair<const char *, const char *> rows[] = {
        {"", "• 性能优化和问题修复"},
        {" 1. a \n\n 2. b \n", "1. a\n2. b"},
        {"• x\n• y", "• x\n• y"},
        {"fix\n\n2 items\r\nmore", "• fix\n2 items\n• more"},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(AFUpgradeWindowController::formatUpdateContent(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
