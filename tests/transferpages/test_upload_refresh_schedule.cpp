// The drive list's refresh after an upload, on a virtual clock: reloads at 2, 6 and 11 s while the
// row count stays, an end as soon as it changes, one sequence for a burst of completions, and
// none while the drive page shows no folder listing.
#include "transferpages/AFUploadRefreshSchedule.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;

class VirtualClock {
public:
    void after(std::chrono::milliseconds delay, std::function<void()> work) { m_pending.emplace(m_now + delay, std::move(work)); }
    // Runs every block due up to `until`, in time order, including blocks they queue.
    void advanceTo(std::chrono::milliseconds until)
    {
        while (!m_pending.empty() && m_pending.begin()->first <= until) {
            auto node = m_pending.extract(m_pending.begin());
            m_now = node.key();
            node.mapped()();
        }
        m_now = until;
    }
    std::chrono::milliseconds now() const { return m_now; }
    bool idle() const { return m_pending.empty(); }

private:
    std::chrono::milliseconds m_now{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> m_pending;
};

struct Fixture {
    VirtualClock clock;
    bool folderListing = true;
    qint64 rows = 50;
    std::vector<std::chrono::milliseconds> reloads;
    std::function<void()> onReload;
    std::unique_ptr<AFUploadRefreshSchedule> schedule;

    Fixture()
    {
        AFUploadRefreshSchedule::Hooks hooks;
        hooks.after = [this](std::chrono::milliseconds d, std::function<void()> w) { clock.after(d, std::move(w)); };
        hooks.showsFolderListing = [this] { return folderListing; };
        hooks.rowCount = [this] { return rows; };
        hooks.reload = [this](qint64) {
            reloads.push_back(clock.now());
            if (onReload)
                onReload();
        };
        schedule = std::make_unique<AFUploadRefreshSchedule>(std::move(hooks));
    }
};

TEST(UploadRefreshSchedule, ReloadsAtTwoSixAndElevenWhileTheCountStays)
{
    Fixture f;
    f.schedule->uploadCompleted();
    f.clock.advanceTo(60s);
    EXPECT_EQ(f.reloads, (std::vector<std::chrono::milliseconds>{2s, 6s, 11s}));
    EXPECT_FALSE(f.schedule->isRunning());
    EXPECT_TRUE(f.clock.idle());
}

TEST(UploadRefreshSchedule, EndsWhenTheCountChanges)
{
    const struct {
        int changeOnReload; // the reload after which the row count changes
        std::vector<std::chrono::milliseconds> expected;
    } cases[] = {{1, {2s}}, {2, {2s, 6s}}, {3, {2s, 6s, 11s}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.changeOnReload);
        Fixture f;
        f.onReload = [&f, &c] {
            if (int(f.reloads.size()) == c.changeOnReload)
                ++f.rows;
        };
        f.schedule->uploadCompleted();
        f.clock.advanceTo(60s);
        EXPECT_EQ(f.reloads, c.expected);
        EXPECT_FALSE(f.schedule->isRunning());
    }
}

TEST(UploadRefreshSchedule, ABurstOfCompletionsRunsOneSequence)
{
    Fixture f;
    f.schedule->uploadCompleted();
    f.clock.advanceTo(500ms);
    f.schedule->uploadCompleted();
    f.clock.advanceTo(4s);
    f.schedule->uploadCompleted(); // during the sequence: joins it
    f.clock.advanceTo(60s);
    EXPECT_EQ(f.reloads, (std::vector<std::chrono::milliseconds>{2s, 6s, 11s}));
    // A completion after the sequence ended starts a new one.
    f.schedule->uploadCompleted();
    f.clock.advanceTo(62s);
    EXPECT_EQ(f.reloads.back(), 62s);
}

TEST(UploadRefreshSchedule, NoReloadWithoutAFolderListing)
{
    Fixture f;
    f.folderListing = false; // a search, a filter, a label or another page shown
    f.schedule->uploadCompleted();
    f.clock.advanceTo(60s);
    EXPECT_TRUE(f.reloads.empty());
    EXPECT_FALSE(f.schedule->isRunning());

    // The user moves to a search during the sequence: it stops there.
    f.folderListing = true;
    f.schedule->uploadCompleted();
    f.clock.advanceTo(63s);
    f.folderListing = false;
    f.clock.advanceTo(120s);
    EXPECT_EQ(f.reloads, (std::vector<std::chrono::milliseconds>{62s}));
    EXPECT_FALSE(f.schedule->isRunning());
}

TEST(UploadRefreshSchedule, NothingRunsAfterTheScheduleIsGone)
{
    Fixture f;
    f.schedule->uploadCompleted();
    f.schedule.reset();
    f.clock.advanceTo(60s); // the queued blocks find the schedule gone
    EXPECT_TRUE(f.reloads.empty());
}

} // namespace
