#pragma once

#include "ui/AFImageCacheManager.h"

#include "tools/standin/image_server.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

namespace uitest {

// Takes over the UI kit's delayed steps: each is kept with its delay until the test runs it.
class ManualScheduler {
public:
    struct Step {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };
    ManualScheduler();  // installs itself
    ~ManualScheduler(); // gives the steps back to the main queue
    const std::vector<Step> &steps() const { return m_steps; }
    // Runs every step kept so far (and those they add), in order.
    void runAll();
    // Forgets the steps kept so far.
    void clear() { m_steps.clear(); }

private:
    std::vector<Step> m_steps;
};

// What a load's completion received.
struct Load {
    bool done = false;
    int calls = 0;
    bool onMain = false;
    QImage image;
    bool fromDisk = false;
    platform::OptionalError error;
};

// The stand-in service (its thumbnail host among the roles) with a drive of pictures, a picture
// server that is no service role, a signed-in user, and a fresh image cache for each test.
class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<AFImageCacheManager> manager() { return AFImageCacheManager::sharedManager(); }
    // A file of the drive; its SHA-1 (upper case).
    QString addPicture(const QString &name);
    // The signed thumbnail address of a SHA-1 on the thumbnail host; `signature` varies the query.
    QString thumbnailURL(const QString &sha1, const QString &signature = QStringLiteral("sig")) const;
    QString serviceAddress(const QString &path) const;
    // Requests the thumbnail host received for picture paths.
    QList<standin::RecordedRequest> thumbnailRequests() const;
    // A completion that records into `load` (which must outlive it).
    static AFImageCacheCompletion recorder(Load &load);
    static bool waitFor(const Load &load);
    // Lets the disk queue finish what is queued.
    void drainDisk();

    standin::VexoService service;
    standin::ImageServer images;
    std::shared_ptr<standin::RemoteTree> tree;
};

} // namespace uitest
