#include "platform/main_queue_batch.h"

#include "platform/dispatch.h"

namespace platform {

std::shared_ptr<MainQueueBatch> MainQueueBatch::create()
{
    return std::shared_ptr<MainQueueBatch>(new MainQueueBatch);
}

void MainQueueBatch::add(std::function<void()> work)
{
    if (!work)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        if (m_posted)
            return; // the waiting run takes it
        m_posted = true;
        ++m_posts;
    }
    runOnMain([self = shared_from_this()] { self->run(); });
}

int MainQueueBatch::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

void MainQueueBatch::run()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_mutex);
        work.swap(m_work);
        m_posted = false; // what comes from now on needs a run of its own, after this one
    }
    for (auto &piece : work)
        piece();
}

} // namespace platform
