/*
 * Keeps a table of observers under one mutex and delivers notifications to those that match. A
 * post copies the matching observers out of the table, unlocks, and then calls each block directly
 * or hands it to the observer's queue. Since such copies outlive a removal, every observer carries
 * a flag that removal sets and delivery reads just before the call. The table sits in a shared
 * state, to which the hooks on QObject owners hold only weak references, so an owner may outlive
 * its center.
 */
#include "platform/notification_center.h"

#include <QObject>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

struct Observer {
    NotificationCenter::Token token = 0;
    QString name;
    const void *object = nullptr;
    const void *owner = nullptr;
    DispatchQueuePtr queue;
    NotificationCenter::Block block;
    // Atomic because deliver() reads it without the table's mutex, possibly on another thread than
    // the one removing.
    std::atomic<bool> removed{false};

    bool matches(const Notification &notification) const
    {
        return (name.isEmpty() || name == notification.name) && (!object || object == notification.object);
    }

    void deliver(const Notification &notification) const
    {
        if (!removed.load())
            block(notification);
    }
};

} // namespace

struct NotificationCenter::State {
    mutable std::mutex mutex;
    Token nextToken = 1;
    // By token, so in the order of registration.
    std::map<Token, std::shared_ptr<Observer>> observers;
    std::set<const QObject *> watchedOwners; // QObject owners whose destruction we follow

    // Takes the matching registrations out of the table; returns them to be marked outside it.
    template <typename Predicate>
    std::vector<std::shared_ptr<Observer>> takeIf(Predicate predicate)
    {
        // The caller destroys these after the lock is gone. Destroying a block destroys what it
        // captured, and if that removes an observer in turn, it would lock this non-recursive
        // mutex a second time.
        std::vector<std::shared_ptr<Observer>> taken;
        std::lock_guard lock(mutex);
        for (auto it = observers.begin(); it != observers.end();) {
            if (predicate(*it->second)) {
                it->second->removed.store(true);
                taken.push_back(std::move(it->second));
                it = observers.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
};

NotificationCenter::NotificationCenter() : d(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter()
{
    // Deliveries already handed to a queue still hold their observers; marking them all removed
    // turns those deliveries into no-ops.
    d->takeIf([](const Observer &) { return true; });
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may post from other threads while the process exits.
    static auto *center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *object,
                                                          DispatchQueuePtr queue, Block block, const void *owner)
{
    if (!block)
        return 0;
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->owner = owner;
    observer->queue = std::move(queue);
    observer->block = std::move(block);
    std::lock_guard lock(d->mutex);
    // Tokens only grow, and the map is ordered by token, so post() reaches observers in the order
    // they registered.
    observer->token = d->nextToken++;
    d->observers.emplace(observer->token, observer);
    return observer->token;
}

NotificationCenter::Token NotificationCenter::addObserver(QObject *owner, const QString &name, const void *object,
                                                          DispatchQueuePtr queue, Block block)
{
    const Token token = addObserver(name, object, std::move(queue), std::move(block), owner);
    if (!owner || !token)
        return token;
    {
        std::lock_guard lock(d->mutex);
        // One connection per owner is enough, since its handler removes all of that owner's
        // registrations. A second registration for the same owner stops here.
        if (!d->watchedOwners.insert(owner).second)
            return token;
    }
    QObject::connect(owner, &QObject::destroyed, [weak = std::weak_ptr<State>(d), owner] {
        auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            // Forgotten so that a later object created at the same address gets a connection of
            // its own. The pointer serves only as an address here, as the object is being
            // destroyed.
            state->watchedOwners.erase(owner);
        }
        state->takeIf([owner](const Observer &observer) { return observer.owner == owner; });
    });
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::shared_ptr<Observer> removed;
    std::lock_guard lock(d->mutex);
    auto it = d->observers.find(token);
    if (it == d->observers.end())
        return;
    it->second->removed.store(true);
    removed = std::move(it->second); // released after the lock
    d->observers.erase(it);
}

void NotificationCenter::removeObserversForOwner(const void *owner)
{
    if (owner)
        d->takeIf([owner](const Observer &observer) { return observer.owner == owner; });
}

void NotificationCenter::removeObserversForOwner(const void *owner, const QString &name)
{
    if (owner)
        d->takeIf([owner, &name](const Observer &observer) { return observer.owner == owner && observer.name == name; });
}

void NotificationCenter::post(const QString &name, const void *object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification &notification)
{
    // Shared pointers keep each block alive even if it removes its own registration while running.
    // An observer added by a block during this post is not in the list and does not get this
    // notification.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &[token, observer] : d->observers) {
            if (observer->matches(notification))
                targets.push_back(observer);
        }
    }
    if (targets.empty())
        return;
    std::shared_ptr<const Notification> queued;
    for (const auto &observer : targets) {
        if (!observer->queue) {
            observer->deliver(notification);
            continue;
        }
        // Queued deliveries run after post() may have returned, so they need a copy of the
        // notification. It is made once, for the first observer with a queue, and shared by the
        // rest.
        if (!queued)
            queued = std::make_shared<const Notification>(notification);
        observer->queue->async([observer, queued] { observer->deliver(*queued); });
    }
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->observers.size());
}

// ---------------------------------------------------------------------------------------------

ObserverGuard::ObserverGuard(NotificationCenter &center, NotificationCenter::Token token)
    : m_center(&center), m_token(token)
{
}

ObserverGuard::~ObserverGuard()
{
    reset();
}

ObserverGuard::ObserverGuard(ObserverGuard &&other) noexcept
    : m_center(std::exchange(other.m_center, nullptr)), m_token(std::exchange(other.m_token, 0))
{
}

ObserverGuard &ObserverGuard::operator=(ObserverGuard &&other) noexcept
{
    if (this != &other) {
        // Gives up the registration held so far before taking over the other one. The exchanges
        // leave the source empty, so its destructor removes nothing.
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_token = std::exchange(other.m_token, 0);
    }
    return *this;
}

void ObserverGuard::reset()
{
    // The guard keeps a plain pointer, so the center must outlive any guard that still holds a
    // token.
    if (m_center && m_token)
        m_center->removeObserver(m_token);
    m_center = nullptr;
    m_token = 0;
}

} // namespace platform
