// The storage card: the space figures from the service, drawn in the file sidebar's header.
#include "browser/AFDrivePage.h"

#include "app/AFDataCenter.h"
#include "browser/AFAllFilesHeaderView.h"
#include "browser/AFSpaceUsage.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

// Fetches the account's space figures and draws them in the sidebar header. A request's reply is
// checked, turned into texts, a used fraction and bar segments, and then applied on the main
// queue. A generation counter ties each reply to its request, so a late answer cannot overwrite a
// newer one.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

void AFDrivePage::fetchAndUpdateSpaceInfo()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty())
        return;
    // Only the newest request's reply reaches the header; one overtaken by a later request is
    // dropped.
    const quint64 generation = ++m_spaceRequestGeneration;
    QPointer<AFDrivePage> weakSelf(this);
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/ios/2.0/user/count_space_nums")),
        QStringLiteral("GET"), {}, std::nullopt,
        [weakSelf, generation](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // If requests 4 and 5 are both under way, the counter stands at 5 and the reply to 4
            // is ignored. After an error the header keeps its last figures.
            if (!weakSelf || weakSelf->m_spaceRequestGeneration != generation || error || !data)
                return;
            const QJsonDocument document = QJsonDocument::fromJson(*data);
            if (!document.isObject())
                return;
            const QVariantMap reply = document.object().toVariantMap();
            const bool used = AFReplyValue::boolValue(reply.value(QStringLiteral("state")), AFReplyValue::BoolRule::AfterSignAndZeros);
            // The figures are read only from a successful reply whose "data" is an object;
            // anything else leaves the header unchanged.
            if (!used || reply.value(QStringLiteral("data")).typeId() != QMetaType::QVariantMap)
                return;
            weakSelf->parseAndUpdateSpaceInfo(reply.value(QStringLiteral("data")).toMap());
        });
}

void AFDrivePage::parseAndUpdateSpaceInfo(const QVariantMap &data)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // The total stored with the account goes in as a second source, or 0 when nobody is signed in.
    const AFSpaceFigures figures = AFSpaceUsage::figuresFromData(data, user ? user->totalSpace() : 0,
                                                                 &AFDrivePage::formatFileSize);
    QPointer<AFDrivePage> weakSelf(this);
    // The figures are copied into the block, since the header may only be touched on the main
    // thread.
    platform::runOnMain([weakSelf, figures] {
        if (weakSelf)
            weakSelf->applySpaceFigures(figures);
    });
}

void AFDrivePage::applySpaceFigures(const AFSpaceFigures &figures)
{
    qCInfo(lcBrowser).noquote() << QStringLiteral("💾 [空间] 已用%1/%2").arg(figures.usedText, figures.totalText);
    // The header may be absent; the figures are then only logged.
    if (AFAllFilesHeaderView *header = m_drive.allFilesHeaderView) {
        header->updateSpaceUsage(figures.usedText, figures.totalText);
        header->setSpaceUsageRatio(figures.usedFraction);
    }
    updateProgressBarWithSegments(figures.segments);
}

void AFDrivePage::updateProgressBarWithSegments(const QVariantList &segments)
{
    if (AFAllFilesHeaderView *header = m_drive.allFilesHeaderView)
        header->updateProgressBarWithSegments(segments);
}
