#pragma once

// What the listen pages' tests share: the stand-in with a signed-in user, audio files in the
// drive and listen lists over them, and a scripted reply helper.
#include "audio_fixture.h"
#include "player_view_support.h"

#include "tools/standin/endpoints_listen.h"

#include <QUrlQuery>

namespace tests {

class ListenServiceTest : public AudioServiceTest {
protected:
    void SetUp() override
    {
        AudioServiceTest::SetUp();
        listen = &standin::listenStandin(service);
    }

    // A listen list of the signed-in user over new audio files of the drive with these names.
    QString addList(const QString &title, const QStringList &names, qint64 addedTime, qint64 visitedTime = 0,
                    bool selfBuilt = false, const QString &ico = QString(), const QString &artist = QString(),
                    qint64 duration = 0)
    {
        standin::ListenCollection list;
        list.title = title;
        for (const QString &name : names)
            list.fileIDs << addTrack(name)->fileID();
        list.addedTime = addedTime;
        list.visitedTime = visitedTime;
        list.selfBuilt = selfBuilt;
        list.ico = ico;
        list.artist = artist;
        list.duration = duration;
        return listen->addList(QStringLiteral("1001"), list);
    }

    // The scripted reply `body` (with `status`) for the next request to `path`.
    void scriptStatus(const QString &path, const QByteArray &body, int status,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        standin::ScriptedReply reply;
        reply.body = body;
        reply.status = status;
        reply.delay = delay;
        tree->script(path, reply);
    }

    // Requests to `path` whose query holds `key` = `value` (every request to it without a key).
    qsizetype countRequests(const QString &path, const QString &key = QString(), const QString &value = QString()) const
    {
        qsizetype n = 0;
        for (const auto &r : requests(path))
            if (key.isEmpty() || r.queryValue(key) == value)
                ++n;
        return n;
    }

    SourceBundle bundle;
    standin::ListenStandin *listen = nullptr;
};

} // namespace tests
