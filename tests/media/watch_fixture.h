#pragma once

// What the watch pages' tests share: the stand-in with a signed-in user, video files in the drive,
// the user's collections over them, a picture host for covers, and a file opener that writes down
// what it was handed.
#include "media/windows/AFWatchFileOpener.h"
#include "player_view_support.h"
#include "tests/support/manual_timer_source.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_watch.h"
#include "tools/standin/image_server.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tests {

// The watch page's timers run on a clock the test moves.
using WatchClock = ManualTimerSource;

class WatchServiceTest : public ::testing::Test, protected SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        watch = &standin::watchStandin(service);
        ASSERT_TRUE(images.start());
        AFWatchFileOpener::setOpener([this](const AFFileNodePtr &file) {
            opened << file;
            if (onOpen)
                onOpen(file);
        });
    }

    void TearDown() override { AFWatchFileOpener::setOpener({}); }

    // A video file of the drive: its identifier.
    QString addVideo(const QString &name, qint64 seconds = 0, qint64 created = 1700000000, qint64 openTime = 0,
                     const QString &folder = QStringLiteral("0"))
    {
        const QString id = tree->addFile(folder, name, 1024 * 1024);
        tree->update(id, [&](standin::RemoteEntry &e) {
            e.playLength = seconds;
            e.createTime = created;
            e.modifyTime = created;
            e.openTime = openTime;
        });
        return id;
    }

    QString pickCodeOf(const QString &id) const { return tree->entry(id)->pickCode; }

    // A collection of the signed-in user over these files.
    QString addCollection(const QString &title, const QStringList &fileIDs, qint64 added = 1700000000,
                          const QString &cover = QString(), const QString &description = QString())
    {
        standin::WatchCollection collection;
        collection.title = title;
        collection.fileIDs = fileIDs;
        collection.addedTime = added;
        collection.coverURL = cover;
        collection.description = description;
        return watch->addCollection(QStringLiteral("1001"), collection);
    }

    // The scripted reply `body` (with `status`, after `delay`) for the next request to `path`.
    void script(const QString &path, const QByteArray &body, int status = 200,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        standin::ScriptedReply reply;
        reply.body = body;
        reply.status = status;
        reply.delay = delay;
        tree->script(path, reply);
    }

    // Paths of the watch requests received so far, in order.
    QStringList watchRequests() const
    {
        QStringList out;
        for (const auto &r : service.requests())
            if (r.path.startsWith(QStringLiteral("/multimedia/")) || r.path == QStringLiteral("/files/search"))
                out << r.path;
        return out;
    }

    QStringList openedNames() const
    {
        QStringList out;
        for (const AFFileNodePtr &file : opened)
            out << file->fileName();
        return out;
    }

    SourceBundle bundle;
    standin::WatchStandin *watch = nullptr;
    standin::ImageServer images;
    AFFileNodeList opened;
    std::function<void(const AFFileNodePtr &)> onOpen;
};

} // namespace tests
