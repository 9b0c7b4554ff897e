#include "tools/standin/download_host.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

namespace {

// The frame's own endpoint: tells a person or a script that the service is up.
void installStatusEndpoints(VexoService &service)
{
    // The same path is registered once per role, so the reply shows which role was reached.
    for (const QString &role : VexoService::roles()) {
        // The handler captures the role by value, because the loop's reference is gone by the time
        // a request comes in.
        service.route(role, QStringLiteral("GET"), QStringLiteral("/_standin/status"),
                      [role](const httplib::Request &, httplib::Response &response) {
                          // Built inside the handler, so the time is that of the request, in whole
                          // seconds, and not that of the installation.
                          const QJsonObject body{{QStringLiteral("state"), true},
                                                 {QStringLiteral("role"), role},
                                                 {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()}};
                          replyJson(response, QJsonDocument(body).toJson(QJsonDocument::Compact));
                      });
    }
}

} // namespace

void installEndpoints(VexoService &service)
{
    installStatusEndpoints(service);
    // A declaration inside a function body names a member of the nearest enclosing namespace, here
    // standin. The definition must therefore sit directly in standin with this exact signature;
    // one in an unnamed namespace, or with another parameter, would compile but fail at link time.
    void installCodecEndpoints(VexoService &); // endpoints_codec.cpp
    installCodecEndpoints(service);
    void installFileEndpoints(VexoService &); installFileEndpoints(service); // endpoints_files.cpp
    // Also stores the login state in the service, where authStandin() looks it up, so code that
    // calls authStandin() must run after this step.
    void installAuthEndpoints(VexoService &); installAuthEndpoints(service); // endpoints_auth.cpp
    void installUpgradeEndpoints(VexoService &); installUpgradeEndpoints(service); // endpoints_upgrade.cpp
    void installConfigEndpoints(VexoService &); installConfigEndpoints(service); // endpoints_config.cpp
    void installUploadEndpoints(VexoService &); installUploadEndpoints(service); // endpoints_upload.cpp
    void installThumbnailEndpoints(VexoService &); installThumbnailEndpoints(service); // endpoints_thumbnails.cpp
    void installAvatarEndpoints(VexoService &); installAvatarEndpoints(service); // endpoints_avatars.cpp
    // Needs no local declaration because download_host.h declares it.
    installDownloadEndpoints(service); // download_host.cpp
    void installVideoEndpoints(VexoService &); installVideoEndpoints(service); // endpoints_video.cpp
    void installSpaceEndpoints(VexoService &); installSpaceEndpoints(service); // endpoints_space.cpp
    void installWebPageEndpoints(VexoService &); installWebPageEndpoints(service); // endpoints_webpages.cpp
    void installHistoryEndpoints(VexoService &); installHistoryEndpoints(service); // endpoints_history.cpp
    void installRecycleBinEndpoints(VexoService &); installRecycleBinEndpoints(service); // endpoints_recyclebin.cpp
    void installHiddenModeEndpoints(VexoService &); installHiddenModeEndpoints(service); // endpoints_hidden.cpp
    void installLabelEndpoints(VexoService &); installLabelEndpoints(service); // endpoints_labels.cpp
    void installExtractEndpoints(VexoService &); installExtractEndpoints(service); // endpoints_extract.cpp
    void installSecretSpaceEndpoints(VexoService &); installSecretSpaceEndpoints(service); // endpoints_secretspace.cpp
    void installReceiveEndpoints(VexoService &); installReceiveEndpoints(service); // endpoints_receive.cpp
    void installTransferEndpoints(VexoService &); installTransferEndpoints(service); // endpoints_transfer.cpp
    void installFileActionEndpoints(VexoService &); installFileActionEndpoints(service); // endpoints_fileactions.cpp
    void installFolderDetailEndpoints(VexoService &); installFolderDetailEndpoints(service); // endpoints_folderdetail.cpp
    void installUserShareEndpoints(VexoService &); installUserShareEndpoints(service); // endpoints_usershare.cpp
    void installNotesEndpoints(VexoService &); installNotesEndpoints(service); // endpoints_notes.cpp
    void installBackupEndpoints(VexoService &); installBackupEndpoints(service); // endpoints_backup.cpp
    void installBackupPageEndpoints(VexoService &); installBackupPageEndpoints(service); // endpoints_backup_page.cpp
    void installShareEndpoints(VexoService &); installShareEndpoints(service); // endpoints_share.cpp
    void installShareLinkEndpoints(VexoService &); installShareLinkEndpoints(service); // endpoints_sharelinks.cpp
    void installMusicEndpoints(VexoService &); installMusicEndpoints(service); // endpoints_music.cpp
    void installOfflineEndpoints(VexoService &); installOfflineEndpoints(service); // endpoints_offline.cpp
    void installRecentHistoryEndpoints(VexoService &); installRecentHistoryEndpoints(service); // endpoints_recent.cpp
    void installCommunityEndpoints(VexoService &); installCommunityEndpoints(service); // endpoints_community.cpp
    void installListenEndpoints(VexoService &); installListenEndpoints(service); // endpoints_listen.cpp
    void installWatchEndpoints(VexoService &); installWatchEndpoints(service); // endpoints_watch.cpp
    void installSocialEndpoints(VexoService &); installSocialEndpoints(service); // endpoints_social.cpp
    void installFeedbackEndpoints(VexoService &); installFeedbackEndpoints(service); // endpoints_feedback.cpp
    void installSocialPageEndpoints(VexoService &); installSocialPageEndpoints(service); // endpoints_socialpage.cpp
    // A further group is added the same way: define its installer in standin, then declare and
    // call it here. Without the call its file can still build and link, but its routes are absent.
    void installVideoShelfEndpoints(VexoService &); installVideoShelfEndpoints(service); // endpoints_videoshelf.cpp
}

} // namespace standin
