#pragma once

#include "platform/dispatch.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

namespace platform {

struct Notification {
    QString name;
    const void *object = nullptr; // the sender, compared by address only
    QVariantMap userInfo;
};

// Named notifications between parts of the program.
//
// An observer names the notification it wants (an empty name: every notification) and optionally
// the sender it wants it from (nullptr: any sender). Without a queue its block runs synchronously
// on the posting thread before post() returns; with a queue it is handed to that queue.
//
// Thread-safe. No lock is held while blocks run, so a block may post, add or remove observers.
// Once a removal has returned, the block is not called again, for any post (also one being
// delivered right now or already handed to a queue), apart from a call another thread had already
// begun; owners destroyed on another thread than the one their blocks run on should therefore
// observe on the queue or thread they live on.
class NotificationCenter {
public:
    using Token = quint64; // 0 is never a valid token
    using Block = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    static NotificationCenter &defaultCenter();

    Token addObserver(const QString &name, const void *object, DispatchQueuePtr queue, Block block,
                      const void *owner = nullptr);
    // The same, with the registration removed automatically when `owner` is destroyed.
    Token addObserver(QObject *owner, const QString &name, const void *object, DispatchQueuePtr queue,
                      Block block);

    void removeObserver(Token token);
    void removeObserversForOwner(const void *owner);
    void removeObserversForOwner(const void *owner, const QString &name);

    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {});
    void post(const Notification &notification);

    int observerCount() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

// Removes one registration when it goes out of scope. Movable, not copyable.
class ObserverGuard {
public:
    ObserverGuard() = default;
    ObserverGuard(NotificationCenter &center, NotificationCenter::Token token);
    ~ObserverGuard();
    ObserverGuard(ObserverGuard &&other) noexcept;
    ObserverGuard &operator=(ObserverGuard &&other) noexcept;
    ObserverGuard(const ObserverGuard &) = delete;
    ObserverGuard &operator=(const ObserverGuard &) = delete;

    NotificationCenter::Token token() const { return m_token; }
    void reset(); // removes the registration now

private:
    NotificationCenter *m_center = nullptr;
    NotificationCenter::Token m_token = 0;
};

} // namespace platform
