/*
 * Keeps one holder for each of the engine's shared instances, plus the settings that instances
 * made later read. Settings are written and copied out under one mutex, so a reader works on its
 * own copy. A fresh start replaces the settings first and then empties the holders, which
 * themselves stay in place for the next use.
 */
#include "upload/AFUploadEngine.h"

#include "upload/AFAliyunOSSBridge.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadEngine_p.h"
#include "upload/AFUploadResumeManager.h"
#include "upload/AFUploadTargetManager.h"
#include "upload/AFVexoUploadAPI.h"

#include <mutex>

namespace afupload {

namespace {
std::mutex g_settingsMutex;
AFUploadEngineSettings &settingsStore()
{
    static AFUploadEngineSettings settings;
    return settings;
}
} // namespace

AFSharedInstance<AFVexoUploadAPI> &uploadAPIHolder()
{
    static AFSharedInstance<AFVexoUploadAPI> holder;
    return holder;
}

AFSharedInstance<AFOSSUploadManager> &ossUploadManagerHolder()
{
    static AFSharedInstance<AFOSSUploadManager> holder;
    return holder;
}

AFSharedInstance<AFUploadTargetManager> &uploadTargetManagerHolder()
{
    static AFSharedInstance<AFUploadTargetManager> holder;
    return holder;
}

AFSharedInstance<AFAliyunOSSBridge> &ossBridgeHolder()
{
    static AFSharedInstance<AFAliyunOSSBridge> holder;
    return holder;
}

AFSharedInstance<AFUploadResumeManager> &resumeManagerHolder()
{
    static AFSharedInstance<AFUploadResumeManager> holder;
    return holder;
}

AFUploadEngineSettings engineSettings()
{
    std::lock_guard lock(g_settingsMutex);
    return settingsStore();
}

QDateTime currentDate()
{
    // The clock is called on a copy, after the mutex is released, so a clock that itself reads the
    // engine settings cannot deadlock.
    const std::function<QDateTime()> clock = engineSettings().clock;
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

} // namespace afupload

void AFUploadEngineStartFresh(const AFUploadEngineSettings &settings)
{
    {
        std::lock_guard lock(afupload::g_settingsMutex);
        afupload::settingsStore() = settings;
    }
    // The lock's scope ends before the resets, so teardown they trigger may read the settings.
    afupload::uploadAPIHolder().reset();
    afupload::ossUploadManagerHolder().reset();
    afupload::ossBridgeHolder().reset();
    afupload::uploadTargetManagerHolder().reset();
    afupload::resumeManagerHolder().reset();
}
