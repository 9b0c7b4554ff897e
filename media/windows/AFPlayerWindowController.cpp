/*
 * Holds one process-wide host pointer in an atomic: null until set, replaced by each later call,
 * not owned here.
 */
#include "media/windows/AFPlayerWindowController.h"

#include <atomic>

namespace {
std::atomic<AFPlayerWindowHost *> sharedPlayerHost{nullptr};
}

AFPlayerWindowController::~AFPlayerWindowController() = default;

AFPlayerWindowHost *AFPlayerWindowHost::sharedHost()
{
    return sharedPlayerHost.load();
}

void AFPlayerWindowHost::setSharedHost(AFPlayerWindowHost *host)
{
    sharedPlayerHost.store(host);
}
