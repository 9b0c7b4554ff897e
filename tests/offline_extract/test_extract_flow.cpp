// The extraction flow against the stand-in service, which really extracts the archives in the
// drive; windows and toasts are recorded by a presenter of the test, timers move by hand.
#include "offline/AFCloudExtractManager.h"
#include "offline/extract/AFCloudExtractPresenter.h"
#include "offline/extract/AFExtractClock.h"
#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_extract.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

using standin::ArchiveFormat;
using standin::ArchiveItem;

// Holds the arguments of one showToast call. showToast fills it by position, so the order of the
// fields must match the order used there.
struct Toast {
    QString text;
    double seconds;
    int position;
    bool success;
};

// Takes the place of the progress window: it draws nothing and keeps what the manager tells it in
// call order, so a test can compare whole lists and notice an extra or missing call.
class RecordingWindow : public AFExtractProgressWindow {
public:
    void showWindowWithCompletion(std::function<void(bool)> completion) override { m_completion = std::move(completion); }
    void updateProgress(qint64 progress) override { progresses << progress; }
    void updateStatus(const QString &status) override { statuses << status; }
    void completeWithSuccess(bool success) override
    {
        outcomes << success;
        // The callback is taken out of the member before it runs, so it fires at most once, even
        // if it leads back into this method. The outcome is recorded on every call regardless,
        // which lets a test see a repeated completion.
        if (auto completion = std::exchange(m_completion, nullptr))
            completion(success);
    }
    void showAgain() override { ++shownAgain; }
    // The user's "取消".
    void cancel() { reportCancelled(); }

    QList<qint64> progresses;
    QStringList statuses;
    QList<bool> outcomes;
    int shownAgain = 0;

private:
    std::function<void(bool)> m_completion;
};

// Replaces the user: password prompts are answered from a prepared queue, destination prompts are
// kept for the test to answer, and the rest is just recorded.
class RecordingPresenter : public AFCloudExtractPresenter {
public:
    std::shared_ptr<AFExtractProgressWindow> makeProgressWindow(const QString &, const QString &,
                                                                const std::shared_ptr<AFExtractClock> &) override
    {
        // The list shares ownership of the window, so a test can still read it after the manager
        // has dropped its own entry.
        windows << std::make_shared<RecordingWindow>();
        return windows.last();
    }
    void showPasswordWindow(const QString &, PasswordCompletion completion) override
    {
        ++passwordWindows;
        // The answer is given inside the call, and takeFirst() removes the password before the
        // completion runs, so a prompt opened again from within it gets the next one. With an
        // empty queue the prompt stays unanswered.
        if (!passwords.isEmpty())
            completion(passwords.takeFirst(), false);
    }
    // The selection completion has no name because it is dropped: the flow ends here, and the
    // recorded pick code shows that it got this far.
    void showFileSelectionWindow(const AFFileNodePtr &file, const QString &pickCode, SelectionCompletion) override
    {
        contents << pickCode;
        Q_UNUSED(file);
    }
    void showDestinationWindow(const QString &, const QList<AFExtractFileInfoPtr> &, const QString &,
                               DestinationCompletion completion) override
    {
        // Kept instead of called, so that the test chooses the folder and whether the window
        // counts as cancelled.
        destinations << std::move(completion);
    }
    void showToast(const QString &text, double seconds, int position, bool success) override
    {
        toasts.append({text, seconds, position, success});
    }
    QStringList toastTexts() const
    {
        QStringList out;
        for (const Toast &t : toasts)
            out << t.text;
        return out;
    }

    QList<std::shared_ptr<RecordingWindow>> windows;
    QStringList passwords;
    int passwordWindows = 0;
    QStringList contents;
    QList<DestinationCompletion> destinations;
    QList<Toast> toasts;
};

// Upper-case hex, the form in which the drive's entries carry their SHA-1; the extraction test
// compares the two directly.
QByteArray sha1(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
}

class ExtractFlow : public testing::Test {
protected:
    void SetUp() override
    {
        // If the service does not start, this fatal failure keeps the test body from running
        // against a missing manager.
        ASSERT_TRUE(service.start());
        manager = std::make_shared<AFCloudExtractManager>(AFCloudExtractManager::Options{presenter, clock});
    }

    // Puts the bytes into the root folder of the drive and returns a node for them. The pick code
    // has to be read back from the tree, because the service assigns it and the extraction
    // requests refer to the file by it.
    AFFileNodePtr archive(const QString &name, const QByteArray &bytes)
    {
        const QString id = standin::DownloadHost::of(service.service)->addFileWithContent(QStringLiteral("0"), name, bytes);
        const auto entry = service.tree->entry(id);
        auto file = std::make_shared<AFFileNode>();
        file->setFileID(id);
        file->setFileName(name);
        file->setPickCode(entry->pickCode);
        return file;
    }

    // Moves the clock and lets the replies in.
    void tick(double seconds)
    {
        // Two kinds of time meet here: the poll timers follow the manual clock, while replies
        // arrive through the real event loop. Advancing only sends the request; without the spin
        // after it the reply would still be pending when the test looks.
        clock->advance(seconds);
        tests::spinFor(std::chrono::milliseconds(50));
    }

    // Members are destroyed in reverse order, so the manager goes first, while the clock,
    // presenter and service it may use are still alive. Keep the service at the top.
    tests::SignedInService service;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<AFExtractManualClock> clock = std::make_shared<AFExtractManualClock>();
    std::shared_ptr<AFCloudExtractManager> manager;
};

// Five entries, which sets how many polls a slowed extraction takes. "docs/" is listed as a folder
// of its own, while "docs/2024" and "docs/2024/deep" exist only as parts of file paths, so they
// have to be derived from those.
const QList<ArchiveItem> kThreeLevels{{QStringLiteral("top.txt"), "top level"},
                                      {QStringLiteral("docs/"), {}},
                                      {QStringLiteral("docs/readme.md"), "# read me"},
                                      {QStringLiteral("docs/2024/report.csv"), "a,b\n1,2\n"},
                                      {QStringLiteral("docs/2024/deep/note.txt"), QByteArray(70000, 'n')}};

TEST_F(ExtractFlow, AZipReachesTheContentsStepOnce)
{
    // Two of the five entries per poll, so the extraction cannot finish at the first poll and a
    // value below 100 must appear.
    standin::extractStandin(service.service).setEntriesPerPoll(2);
    const auto file = archive(QStringLiteral("photos.zip"), standin::makeArchive(ArchiveFormat::Zip, kThreeLevels));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    EXPECT_EQ(manager->progressControllers().size(), 1);
    EXPECT_EQ(manager->statusCheckTimers().size(), 1);
    // Bounded at six ticks, so a stalled flow fails at the assertion below instead of hanging. The
    // loop ends as soon as the contents step is reached.
    for (int i = 0; i < 6 && presenter->contents.isEmpty(); ++i) {
        tick(2.0);
        tests::spinUntil([&] { return !presenter->windows[0]->progresses.isEmpty() || !presenter->contents.isEmpty(); },
                         std::chrono::seconds(2));
    }
    ASSERT_EQ(presenter->contents, QStringList{file->pickCode()});
    const auto &window = *presenter->windows[0];
    // Exactly one completion, and a successful one; a second would make the list longer.
    EXPECT_EQ(window.outcomes, QList<bool>{true});
    EXPECT_EQ(window.progresses.last(), 100);
    EXPECT_LT(window.progresses.first(), 100) << "the pace of two entries shows a part first";
    // Both registries have to be emptied at the end, otherwise a later start would find a stale
    // window or a timer would go on polling.
    EXPECT_TRUE(manager->progressControllers().isEmpty());
    EXPECT_TRUE(manager->statusCheckTimers().isEmpty());
    // Runs the clock well past the next poll: a timer left behind would open the contents a second
    // time.
    tick(10.0);
    EXPECT_EQ(presenter->contents.size(), 1);
    EXPECT_TRUE(presenter->toasts.isEmpty());
}

// The progress window appears only once a password is accepted. A wrong one brings a toast and a
// new prompt, so two prompts and one toast are expected.
TEST_F(ExtractFlow, AnAESZipAsksAgainAfterAWrongPassword)
{
    // The spaces at both ends belong to the password and must not be trimmed, while "&" and "="
    // would break up a form body if sent as they are.
    const auto file = archive(QStringLiteral("secret.zip"),
                              standin::makeArchive(ArchiveFormat::ZipAES, kThreeLevels, QStringLiteral("  p&ss=1 ")));
    presenter->passwords = {QStringLiteral("wrong"), QStringLiteral("  p&ss=1 ")};
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    EXPECT_EQ(presenter->passwordWindows, 2);
    EXPECT_EQ(presenter->toastTexts(), QStringList{QStringLiteral("密码错误，请重新输入")});
    const auto pushes = service.requests(QStringLiteral("/files/push_extract"));
    ASSERT_FALSE(pushes.isEmpty());
    // Traces the encoding: two spaces become %20%20, "&" becomes %26, "=" becomes %3D and the last
    // space %20. The last push is the one checked, because earlier ones may carry the wrong
    // password.
    EXPECT_TRUE(pushes.last().body.contains("secret=%20%20p%26ss%3D1%20")) << pushes.last().body.constData();
    tick(2.0);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->contents.size() == 1; }));
}

// The older zip encryption has to be noticed as well. With the right password at the first prompt
// there is one prompt and no toast.
TEST_F(ExtractFlow, ZipCryptoNeedsItsPasswordToo)
{
    const auto file = archive(QStringLiteral("old.zip"),
                              standin::makeArchive(ArchiveFormat::ZipCrypto, kThreeLevels, QStringLiteral("old")));
    presenter->passwords = {QStringLiteral("old")};
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    EXPECT_EQ(presenter->passwordWindows, 1);
    EXPECT_TRUE(presenter->toasts.isEmpty());
}

TEST_F(ExtractFlow, BackgroundThenReady)
{
    // One entry per poll keeps the extraction going long enough for the background notice to
    // arrive in the middle of it.
    standin::extractStandin(service.service).setEntriesPerPoll(1);
    const auto file = archive(QStringLiteral("big.tar.gz"), standin::makeArchive(ArchiveFormat::TarGz, kThreeLevels));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    // Stands for the window's "run in background" message. The toast is checked straight after,
    // with no event loop in between, so the manager must react within the post itself.
    platform::NotificationCenter::defaultCenter().post(
        AFExtractInBackground, nullptr, {{QStringLiteral("pickCode"), file->pickCode()}, {QStringLiteral("fileName"), file->fileName()}});
    ASSERT_EQ(presenter->toasts.size(), 1);
    EXPECT_EQ(presenter->toasts[0].text, QStringLiteral("big.tar.gz 正在后台解压"));
    EXPECT_TRUE(presenter->toasts[0].success);
    EXPECT_EQ(presenter->toasts[0].seconds, 2.0);
    EXPECT_EQ(presenter->toasts[0].position, 0);
    for (int i = 0; i < 10 && presenter->contents.isEmpty(); ++i) {
        // Counted before the tick, so that the wait below is for a request that this tick caused.
        const auto before = service.requests(QStringLiteral("/files/push_extract")).size();
        tick(2.0);
        tests::spinUntil([&] { return service.requests(QStringLiteral("/files/push_extract")).size() > before; },
                         std::chrono::seconds(2));
        // The count rises when the service receives the request, which is before the manager has
        // handled the reply; this short spin covers the gap.
        tests::spinFor(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(presenter->contents, QStringList{file->pickCode()});
    // Going to the background does not detach the window: polling continues and completes it as
    // usual.
    EXPECT_EQ(presenter->windows[0]->outcomes, QList<bool>{true});
}

TEST_F(ExtractFlow, CancelLetsTheArchiveGoAndTheNextStartOpensItsContents)
{
    const auto file = archive(QStringLiteral("cancel.zip"), standin::makeArchive(ArchiveFormat::Zip, kThreeLevels));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    ASSERT_EQ(manager->statusCheckTimers().size(), 1);
    // The registries and the clock are checked with no spin after this call, so cancelling has to
    // remove the window entry and stop the timer at once.
    presenter->windows[0]->cancel();
    EXPECT_TRUE(manager->progressControllers().isEmpty());
    EXPECT_TRUE(manager->statusCheckTimers().isEmpty());
    EXPECT_EQ(clock->liveTimerCount(), 0);

    // Nothing polls any more: no contents window and no message follow on their own.
    const auto polls = service.requests(QStringLiteral("/files/push_extract")).size();
    // Ten seconds of clock time in steps that would each trigger a poll if a timer were left. The
    // request count taken before must not change.
    for (int i = 0; i < 5; ++i)
        tick(2.0);
    EXPECT_EQ(service.requests(QStringLiteral("/files/push_extract")).size(), polls);
    EXPECT_TRUE(presenter->contents.isEmpty());
    EXPECT_TRUE(presenter->toasts.isEmpty());
    // Cancelling is not a failure: the window is never completed, neither with true nor with
    // false.
    EXPECT_TRUE(presenter->windows[0]->outcomes.isEmpty());

    // The service went on with the extraction: the next start opens the contents at once.
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return !presenter->contents.isEmpty(); }));
    EXPECT_EQ(presenter->contents, QStringList{file->pickCode()});
    // Still only the cancelled window: an archive that is already extracted goes straight to its
    // contents with no new progress window.
    EXPECT_EQ(presenter->windows.size(), 1);
    EXPECT_TRUE(presenter->toasts.isEmpty());
}

// Calls the destination step directly, with no extraction before it. Confirming a folder must post
// one notification naming that folder and the archive; closing the window must post none.
TEST_F(ExtractFlow, AConfirmedDestinationTellsWhichFolderGainedFiles)
{
    QList<QVariantMap> posted;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The centre is shared by the whole process and the callback refers to a local list, so the
    // observer has to be removed before the test returns, as the last line does.
    const auto token = center.addObserver(AFCloudExtractDidAddFilesNotification, nullptr, nullptr,
                                          [&](const platform::Notification &n) { posted << n.userInfo; });
    auto file = std::make_shared<AFFileNode>();
    file->setFileName(QStringLiteral("plain.zip"));
    file->setPickCode(QStringLiteral("pc42"));
    // The cancelled row still hands over the valid folder "1001", so it is the flag alone that
    // must hold the notification back. The root "0" is there to show that it counts as a real
    // destination.
    const struct {
        const char *title;
        QString destination;
        bool cancelled;
        bool told;
    } cases[] = {{"a folder", QStringLiteral("1001"), false, true},
                 {"the root", QStringLiteral("0"), false, true},
                 {"closed without submitting", QStringLiteral("1001"), true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // Both lists collect across rows; clearing them makes index 0 belong to the current row.
        posted.clear();
        presenter->destinations.clear();
        manager->showDestinationWindow(file, {}, true);
        ASSERT_EQ(presenter->destinations.size(), 1);
        presenter->destinations[0](c.destination, c.cancelled);
        if (!c.told) {
            EXPECT_TRUE(posted.isEmpty());
            continue;
        }
        // Checked right after the completion ran, so the notification has to be posted
        // synchronously.
        ASSERT_EQ(posted.size(), 1);
        EXPECT_EQ(posted[0].value(QStringLiteral("destinationPid")).toString(), c.destination);
        EXPECT_EQ(posted[0].value(QStringLiteral("pickCode")).toString(), QStringLiteral("pc42"));
    }
    center.removeObserver(token);
}

// Starting the same archive while its extraction is running must bring the existing window back. A
// second window or timer would double the polling.
TEST_F(ExtractFlow, ASecondStartShowsTheRegisteredWindowAgain)
{
    standin::extractStandin(service.service).setEntriesPerPoll(1);
    const auto file = archive(QStringLiteral("a.7z"), standin::makeArchive(ArchiveFormat::SevenZip, kThreeLevels));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    manager->startExtractProcess(file);
    // Gives an unwanted second window time to appear; without the wait the checks below could pass
    // too early.
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(presenter->windows.size(), 1);
    EXPECT_EQ(presenter->windows[0]->shownAgain, 1);
    EXPECT_EQ(manager->statusCheckTimers().size(), 1);
    EXPECT_EQ(clock->liveTimerCount(), 1);
}

// A poll that fails says nothing about the extraction itself, so the window, its registration and
// the timer must survive and later polls must be able to finish the job.
TEST_F(ExtractFlow, RequestFailuresWhilePollingEndNothing)
{
    standin::extractStandin(service.service).setEntriesPerPoll(1);
    const auto file = archive(QStringLiteral("x.zip"), standin::makeArchive(ArchiveFormat::Zip, kThreeLevels));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    const auto scripted = [](int status, const QByteArray &body) {
        standin::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        return reply;
    };
    // One fault at the HTTP level and one with status 200 whose body cannot be parsed, since the
    // two may be caught in different places.
    const struct {
        const char *title;
        standin::ScriptedReply reply;
    } faults[] = {{"server error", scripted(502, "<html>bad gateway</html>")}, {"not JSON", scripted(200, "<html>oops</html>")}};
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.title);
        // The fault must be in place before the tick, because the tick sends the request that is
        // to receive it.
        service.tree->script(QStringLiteral("/files/push_extract"), fault.reply);
        const auto before = service.requests(QStringLiteral("/files/push_extract")).size();
        tick(2.0);
        ASSERT_TRUE(tests::spinUntil([&] { return service.requests(QStringLiteral("/files/push_extract")).size() > before; }));
        // The request has been counted but its reply may still be on the way, and the checks below
        // are about what the manager does with that reply.
        tests::spinFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(presenter->windows[0]->outcomes.isEmpty());
        // Holds because both faults come before the first good poll; a fault must not be reported
        // as progress, not even as 0.
        EXPECT_TRUE(presenter->windows[0]->progresses.isEmpty());
        EXPECT_EQ(manager->progressControllers().size(), 1);
    }
    // The comma joins both calls into one loop body. Ten ticks leave room for the five entries at
    // one per poll, and reaching the contents proves that the timer outlived the faults.
    for (int i = 0; i < 10 && presenter->contents.isEmpty(); ++i)
        tick(2.0), tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(presenter->contents.size(), 1);
}

// Problems found at the start are told by a toast and never open a progress window, unlike a
// failure midway, which is shown in the window.
TEST_F(ExtractFlow, StartReplies)
{
    const struct {
        const char *title;
        QByteArray bytes;
        QString toast;
    } cases[] = {
        {"unreadable bytes", QByteArray(4096, '\x5a'), QStringLiteral("暂不支持该格式文件解压")},
        {"an empty file", QByteArray(), QStringLiteral("暂不支持该格式文件解压")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // The presenter lives through the whole test, so old toasts must go first, or the wait
        // below would end at once on the toast of the previous row.
        presenter->toasts.clear();
        const auto file = archive(QStringLiteral("bad.rar"), c.bytes);
        manager->startExtractProcess(file);
        ASSERT_TRUE(tests::spinUntil([&] { return !presenter->toasts.isEmpty(); }));
        EXPECT_EQ(presenter->toastTexts(), QStringList{c.toast});
        EXPECT_FALSE(presenter->toasts[0].success);
        EXPECT_TRUE(presenter->windows.isEmpty());
    }
    // A refused or failed status request at the start.
    presenter->toasts.clear();
    // A named archive whose pick code matches nothing in the drive: the service refuses the status
    // request, and the user gets the general retry text instead of the one about the format.
    auto missing = std::make_shared<AFFileNode>();
    missing->setFileName(QStringLiteral("gone.zip"));
    missing->setPickCode(QStringLiteral("nosuchcode"));
    manager->startExtractProcess(missing);
    ASSERT_TRUE(tests::spinUntil([&] { return !presenter->toasts.isEmpty(); }));
    EXPECT_EQ(presenter->toastTexts(), QStringList{QStringLiteral("解压失败，请重试")});
    // No key at all; not an archive.
    presenter->toasts.clear();
    // Two starts but one toast in total, so one of these nodes is turned away silently. There is
    // no wait, so both must be decided without a round trip to the service.
    manager->startExtractProcess(std::make_shared<AFFileNode>());
    auto keyless = std::make_shared<AFFileNode>();
    keyless->setFileName(QStringLiteral("a.zip"));
    manager->startExtractProcess(keyless);
    EXPECT_EQ(presenter->toastTexts(), QStringList{QStringLiteral("无法获取文件信息")});
}

// The archive starts normally and breaks at its last entry. The window must then show the failure
// text and complete with false, with no toast to repeat the message.
TEST_F(ExtractFlow, AFailureMidwayClosesTheWindowWithoutAToast)
{
    // With one entry per poll the window is already open when the sixth, damaged entry is reached.
    standin::extractStandin(service.service).setEntriesPerPoll(1);
    QList<ArchiveItem> items = kThreeLevels;
    const QByteArray blob = standin::DownloadHost::contentFor(70000, 7); // does not compress: stored as it is
    items.append({QStringLiteral("z/blob.bin"), blob});
    QByteArray bytes = standin::makeArchive(ArchiveFormat::Zip, items);
    // Spoil the data of the last entry, leaving the headers readable.
    const qsizetype at = bytes.indexOf(blob.mid(1000, 64));
    // indexOf() returns -1 if the blob was compressed after all, and the write below needs a valid
    // index.
    ASSERT_GT(at, 0);
    bytes[at + 10] = 'X';
    const auto file = archive(QStringLiteral("broken.zip"), bytes);
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    for (int i = 0; i < 10 && presenter->windows[0]->outcomes.isEmpty(); ++i)
        tick(2.0), tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(presenter->windows[0]->outcomes, QList<bool>{false});
    EXPECT_EQ(presenter->windows[0]->statuses, QStringList{QStringLiteral("解压失败")});
    EXPECT_TRUE(presenter->contents.isEmpty());
    EXPECT_TRUE(presenter->toasts.isEmpty());
    EXPECT_TRUE(manager->statusCheckTimers().isEmpty());
}

// Goes through the complete path: extract, list the top level, add everything to a folder, then
// compare the folder with the source entry by entry.
TEST_F(ExtractFlow, AThreeLevelArchiveExtractedIntoAFolder)
{
    const auto file = archive(QStringLiteral("tree.tar.xz"), standin::makeArchive(ArchiveFormat::TarXz, kThreeLevels));
    const QString target = service.tree->addFolder(QStringLiteral("0"), QStringLiteral("X"));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    tick(2.0);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->contents.size() == 1; }));

    // An empty optional means "no reply yet". A failed listing is stored as an empty list, so the
    // wait still ends and the comparison of names fails.
    std::optional<QList<AFExtractFileInfoPtr>> listing;
    manager->getExtractFileList(file->pickCode(), [&](const auto &entries, const auto &) { listing = entries.value_or(QList<AFExtractFileInfoPtr>()); });
    ASSERT_TRUE(tests::spinUntil([&] { return listing.has_value(); }));
    QStringList names;
    for (const auto &e : *listing)
        names << QStringLiteral("%1:%2").arg(e->fileName).arg(e->fileCategory);
    // Category 1 is a file and 0 a folder. "docs" appears once, although several deeper entries
    // lie below it, because only the top level is listed.
    EXPECT_EQ(names, (QStringList{QStringLiteral("top.txt:1"), QStringLiteral("docs:0")}));

    std::optional<bool> done;
    // An empty selection adds the whole archive, as the comparison with all of kThreeLevels below
    // shows.
    manager->addExtractFilesToDisk(file->pickCode(), {}, target, QStringLiteral("/"), [&](bool ok, const auto &) { done = ok; });
    ASSERT_TRUE(tests::spinUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done);
    const auto host = standin::DownloadHost::of(service.service);
    QMap<QString, QByteArray> found; // path below X → SHA-1
    // A std::function, because the lambda has to call itself. It joins the names on the way down,
    // giving paths such as "docs/2024/deep/note.txt", the same form as the archive's entry names.
    std::function<void(const QString &, const QString &)> walk = [&](const QString &folder, const QString &path) {
        for (const auto &child : service.tree->children(folder)) {
            const QString here = path.isEmpty() ? child.name : path + QLatin1Char('/') + child.name;
            if (child.isDirectory) {
                walk(child.id, here);
            } else {
                found.insert(here, child.sha1.toLatin1());
                // Hashes the stored bytes as well, so a correct SHA-1 in the drive's record cannot
                // hide wrong content.
                EXPECT_EQ(sha1(host->contentOf(child.id)), child.sha1.toLatin1()) << here.toStdString();
            }
        }
    };
    walk(target, QString());
    QMap<QString, QByteArray> expected;
    // Skips "docs/", because the walk records files and not folders; four paths remain to be
    // matched.
    for (const auto &item : kThreeLevels)
        if (!item.name.endsWith(QLatin1Char('/')))
            expected.insert(item.name, sha1(item.content));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(service.tree->children(QStringLiteral("0")).size(), 2) << "nothing outside X but the archive and X";
}

TEST_F(ExtractFlow, ChosenEntriesOnlyAndHostileNames)
{
    // Names that could lead out of the target if taken literally: a parent path, an absolute path,
    // and one that would read as a second "to_pid" field naming the root if it were not escaped in
    // the request body.
    const QList<ArchiveItem> items{{QStringLiteral("../escape.txt"), "up"},
                                   {QStringLiteral("/abs/root.txt"), "abs"},
                                   {QStringLiteral("a&to_pid=0"), "amp"},
                                   {QStringLiteral("keep/inner.txt"), "inner"}};
    const auto file = archive(QStringLiteral("odd.zip"), standin::makeArchive(ArchiveFormat::Zip, items));
    const QString target = service.tree->addFolder(QStringLiteral("0"), QStringLiteral("T"));
    manager->startExtractProcess(file);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->windows.size() == 1; }));
    tick(2.0);
    ASSERT_TRUE(tests::spinUntil([&] { return presenter->contents.size() == 1; }));
    auto chosen = std::make_shared<AFExtractFileInfo>();
    chosen->fileName = QStringLiteral("a&to_pid=0");
    chosen->fileCategory = 1;
    // The folder entry under which "../escape.txt" is found. Choosing it must create a folder
    // whose name is "..", not climb to the parent of the target.
    auto folder = std::make_shared<AFExtractFileInfo>();
    folder->fileName = QStringLiteral("..");
    folder->fileCategory = 0;
    std::optional<bool> done;
    manager->addExtractFilesToDisk(file->pickCode(), {chosen, folder}, target, QString(), [&](bool ok, const auto &) { done = ok; });
    ASSERT_TRUE(tests::spinUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done);
    QStringList names;
    for (const auto &child : service.tree->children(target))
        names << child.name;
    // Sorted so that the check does not depend on the order of the drive's listing; "." comes
    // before "a". The unchosen "keep" and "abs" must be missing.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".."), QStringLiteral("a&to_pid=0")}));
    // The two are the archive itself and the folder T. A path that climbed out or a split "to_pid"
    // would add a third.
    EXPECT_EQ(service.tree->children(QStringLiteral("0")).size(), 2) << "the root gained nothing";
}

} // namespace
