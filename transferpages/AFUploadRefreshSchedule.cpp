/*
 * Reloads a file list after an upload until its row count changes or the attempts run out.
 * schedule queues attempt, which reloads and queues a check; the check either ends the sequence or
 * calls schedule with the next number. m_running stays set through the waits between these steps.
 * The hooks are called without an empty test, so all four must be set.
 */
#include "transferpages/AFUploadRefreshSchedule.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

using namespace std::chrono_literals;

AFUploadRefreshSchedule::AFUploadRefreshSchedule(Hooks hooks)
    : m_hooks(std::move(hooks)), m_alive(std::make_shared<bool>(true))
{
}

AFUploadRefreshSchedule::~AFUploadRefreshSchedule() { *m_alive = false; }

void AFUploadRefreshSchedule::uploadCompleted()
{
    if (m_running) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传完成] 刷新已在进行，本次完成并入其中");
        return;
    }
    if (!m_hooks.showsFolderListing()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传完成] 当前未显示文件夹列表，不刷新");
        return;
    }
    m_running = true;
    schedule(0);
}

void AFUploadRefreshSchedule::schedule(qint64 n)
{
    std::weak_ptr<bool> alive = m_alive;
    m_hooks.after(std::chrono::seconds(n + 2), [this, alive, n] {
        // The weak pointer keeps queued work from touching this object once it is destroyed.
        if (const auto a = alive.lock(); a && *a)
            attempt(n);
    });
}

void AFUploadRefreshSchedule::attempt(qint64 n)
{
    if (!m_hooks.showsFolderListing()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传完成] 页面已离开文件夹列表，停止刷新");
        m_running = false;
        return;
    }
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传完成] 第%1次尝试刷新文件列表").arg(n + 1);
    // Counted before the reload, so rows that the reload changes at once are still noticed.
    const qint64 noted = m_hooks.rowCount();
    m_hooks.reload(n);
    if (n >= kLastAttempt) {
        // The last reload gets no check, so the flag is cleared here and the next completion can
        // start a new sequence.
        m_running = false;
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_hooks.after(1s, [this, alive, n, noted] {
        const auto a = alive.lock();
        if (!a || !*a)
            return;
        const qint64 now = m_hooks.rowCount();
        if (now == noted) {
            qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传完成] 文件列表未更新，进行第%1次重试").arg(n + 2);
            schedule(n + 1);
            return;
        }
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[上传完成] 文件列表已更新，文件数量从%1变为%2").arg(noted).arg(now);
        m_running = false;
    });
}
