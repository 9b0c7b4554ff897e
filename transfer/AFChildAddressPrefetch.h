#pragma once

#include "platform/error.h"
#include "platform/cookie_store.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// Download addresses of a folder's children asked for before the children start. While the
// children in flight download, the addresses of those the scheduler admits next are already on
// their way, so a child's start does not wait one more round trip to the service. Each child
// still has its address asked once per run; an answer is kept a short while only, and an answer
// of an earlier run (the folder was paused, cancelled or started again) is never used.
class AFChildAddressPrefetch {
public:
    struct Reply {
        QString fileID;
        QString url;
        QList<platform::HTTPCookie> cookies;
        QString fileName;
        platform::OptionalError error;
    };
    using Delivery = std::function<void(const Reply &)>;

    // Answers older than this are not used: the child asks again.
    static constexpr qint64 kMaxAnswerAgeMs = 20000;

    // Notes that the child's address is being asked ahead for this run; false when an entry for
    // it stands already (nothing to ask).
    bool beginAsking(const QString &folderTaskID, const QString &fileID, quint64 run, qint64 nowMs);
    // The answer of an ask begun with beginAsking: handed to the start that waits for it, if any,
    // else kept for the child's start. An answer nobody asked for in this run is dropped.
    void answer(const QString &folderTaskID, const QString &fileID, quint64 run, const Reply &reply);
    // A start of the child in this run takes its address from here: true when it does (the
    // delivery runs now, with an answer that arrived, or when the answer comes); false when no
    // usable entry stands and the start asks itself. The entry goes either way.
    bool claim(const QString &folderTaskID, const QString &fileID, quint64 run, qint64 nowMs, Delivery delivery);
    // Asks begun and not yet claimed for the folder (outstanding or answered).
    qsizetype unclaimedCount(const QString &folderTaskID) const;
    // Drops the folder's entries that no start waits for (paused, cancelled, ended).
    void forgetFolder(const QString &folderTaskID);

private:
    struct Entry {
        quint64 run = 0;
        qint64 askedAtMs = 0;
        std::optional<Reply> reply;
        Delivery waiting; // a start that claimed the entry before its answer
    };

    mutable std::mutex m_mutex;
    QHash<QString, QHash<QString, Entry>> m_entries; // folder taskID → child fileID → entry
};
