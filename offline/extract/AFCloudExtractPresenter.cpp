/*
 * Keeps the process's one extraction presenter under a mutex; installed returns a shared_ptr copy,
 * so a caller's presenter stays alive while in use even if install replaces or clears it
 * meanwhile.
 */
#include "offline/extract/AFCloudExtractPresenter.h"

#include "offline/extract/AFCloudExtractTestSeams.h"

#include <QMutex>

namespace {
QMutex g_lock;
std::shared_ptr<AFCloudExtractPresenter> g_presenter;
} // namespace

void AFCloudExtractPresenter::install(std::shared_ptr<AFCloudExtractPresenter> presenter)
{
    QMutexLocker locker(&g_lock);
    g_presenter = std::move(presenter);
}

std::shared_ptr<AFCloudExtractPresenter> AFCloudExtractPresenter::installed()
{
    QMutexLocker locker(&g_lock);
    return g_presenter;
}

void AFCloudExtractTestSeams::resetSharedState()
{
    AFCloudExtractPresenter::install(nullptr);
}
