#include "platform/dispatch_inbox.h"

#include "platform/tsan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace platform {

namespace {

class InboxEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit InboxEvent(const WorkInbox *inbox) : QEvent(eventType()), inbox(inbox) {}
    const WorkInbox *inbox;
};

} // namespace

WorkInbox::WorkInbox(QObject *receiver) : m_receiver(receiver) {}

WorkInbox::~WorkInbox() = default;

void WorkInbox::add(std::function<void()> work)
{
    if (!work)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        if (m_posted)
            return; // the waiting turn takes it
        m_posted = true;
        ++m_posts;
    }
    post();
}

void WorkInbox::post()
{
    // Everything of the inbox is read before the release: once the event is out, its turn may run
    // and the receiver (with the inbox) go.
    QObject *receiver = m_receiver;
    auto *event = new InboxEvent(this);
    tsanRelease(event);
    QCoreApplication::postEvent(receiver, event);
}

bool WorkInbox::handle(QEvent *event)
{
    tsanAcquire(event); // pairs with the release in post(), before anything of the event is read
    if (event->type() != InboxEvent::eventType() || static_cast<InboxEvent *>(event)->inbox != this)
        return false;
    std::vector<std::function<void()>> batch;
    for (int round = 0;; ++round) {
        {
            std::lock_guard lock(m_mutex);
            if (m_work.empty()) {
                m_posted = false;
                return true;
            }
            if (round == kRoundsPerTurn) {
                ++m_posts; // still posted: what waits now goes with the next turn
            } else {
                batch.swap(m_work);
            }
        }
        if (round == kRoundsPerTurn) {
            post();
            return true;
        }
        for (auto &piece : batch) {
            piece();
            piece = nullptr; // what it captured goes before the next piece runs
        }
        batch.clear();
    }
}

bool WorkInbox::isTurn(const QEvent *event)
{
    return event->type() == InboxEvent::eventType();
}

int WorkInbox::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

} // namespace platform
