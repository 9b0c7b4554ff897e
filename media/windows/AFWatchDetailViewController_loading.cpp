// The watch detail page's requests: the detail by its identifier (or a search by title, or the
// record as it came), the related files, and the cover.
#include "media/windows/AFWatchDetailViewController.h"
#include "media/windows/AFWatchDetailViewController_p.h"

#include "media/windows/AFWatchDetailRules.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/image.h"
#include "ui/AFImageCacheManager.h"

#include <QLoggingCategory>

namespace {

namespace rules = AFWatchDetailRules;

using watchdetail_detail::compact;

} // namespace

// ---- opening ------------------------------------------------------------------------------------

void AFWatchDetailViewController::loadDetailData()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 [我看详情] 接收到的详情数据: %1").arg(compact(m_detailInfo));
    // The three openings exclude each other: an identifier wins even when the record also has a
    // title, the title is tried next, and the bare record is used only when both are lacking.
    const auto id = rules::identifier(m_detailInfo);
    if (id) {
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 从字段 '%1' 获取到ID: %2").arg(id->key, id->value);
        // The header is filled from the record at once so the page has something to show while the
        // request runs. If the detail request fails or is refused, these values stay.
        setTitle(rules::openingTitle(m_detailInfo));
        setMetaLine(rules::openingMetaLine(m_detailInfo));
        setDescription(rules::openingDescription(m_detailInfo));
        loadCoverImage();
        // This has to come after loadCoverImage(), which hides the same spinner as soon as it has
        // an address to fetch. In the other order the page would show no progress while the detail
        // is being requested.
        showSpinner(true);
        const QString address = rules::detailAddress(id->value);
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("📱 [我看详情] 请求详情URL: %1").arg(address);
        sendGet(address, &AFWatchDetailViewController::handleDetailReply);
        return;
    }
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("⚠️ 无有效的详情ID，尝试通过标题搜索");
    const QString title = rules::searchTitle(m_detailInfo);
    if (!title.isEmpty()) {
        searchAndLoadDetailByTitle(title);
        return;
    }
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("❌ 无法获取详情信息和标题");
    updateDetailUIWithoutAPI();
}

// Shared GET path for the three replies. The handler is a pointer to a member function, called on
// the page only if it still exists when the answer arrives: QPointer turns null once the page is
// destroyed, so a late reply is dropped instead of reaching a dead object.
void AFWatchDetailViewController::sendGet(const QString &address, ReplyHandler handler)
{
    QPointer<AFWatchDetailViewController> self(this);
    AFNetworkManager::sharedManager()->sendRequest(address, QStringLiteral("GET"), {}, std::nullopt,
                                                   [self, handler](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           (self.data()->*handler)(data, error);
                                                   });
}

// Whatever the outcome, the related files are requested exactly once: the network error branch
// does it before returning, and the other outcomes reach the call at the end. m_detailData is set
// only for an accepted reply that carries a detail, and later steps read an unset value as "use
// the record".
void AFWatchDetailViewController::handleDetailReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    showSpinner(false);
    if (error) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 网络请求失败: %1").arg(error->localizedDescription);
        loadRelatedFiles();
        return;
    }
    // A reply without data is treated as an empty body, so the parser decides its outcome.
    const QByteArray body = data.value_or(QByteArray());
    const QString text = QString::fromUtf8(body);
    if (text.size() <= 500)
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("📱 [我看详情] 原始响应: %1").arg(text);
    else
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("📱 [我看详情] 原始响应(前500字符): %1...").arg(text.left(500));
    const rules::DetailReply reply = rules::readDetailReply(body);
    switch (reply.outcome) {
    case rules::DetailReply::Outcome::NotJSON:
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] JSON解析失败: %1").arg(reply.parseError);
        break;
    case rules::DetailReply::Outcome::Refused:
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] API返回错误: %1 (错误码: %2)").arg(reply.error).arg(reply.errorCode);
        break;
    case rules::DetailReply::Outcome::Accepted:
        // An accepted reply may still lack a detail. Then m_detailData stays unset,
        // updateDetailUI() returns at once and the opening header remains.
        if (reply.detail) {
            m_detailData = reply.detail;
            qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 成功获取详情数据");
        }
        updateDetailUI();
        // Second cover load of the page: coverSource() now also gets the detail, if there was one,
        // and the new generation makes a still pending first load harmless.
        loadCoverImage();
        break;
    }
    // Kept after the cover load, because loadRelatedFiles() turns the spinner on again after
    // loadCoverImage() may have hidden it.
    loadRelatedFiles();
}

void AFWatchDetailViewController::updateDetailUI()
{
    if (!m_detailData)
        return;
    const rules::DetailHeader header = rules::detailHeader(*m_detailData);
    // The title is replaced only if the detail supplies one, whereas the description and the meta
    // line are overwritten in any case.
    if (header.title)
        setTitle(*header.title);
    setDescription(header.description);
    setMetaLine(header.metaLine);
    // A missing key gives an invalid QVariant, whose toList() is empty, so both lists may be empty
    // but never hold old entries.
    m_typeData = m_detailData->value(QStringLiteral("type_data")).toList();
    m_relatedPersons = m_detailData->value(QStringLiteral("related_data")).toList();
}

void AFWatchDetailViewController::updateDetailUIWithoutAPI()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📱 [我看详情] 使用传入数据直接更新UI，不调用API");
    setTitle(rules::recordTitle(m_detailInfo));
    setMetaLine(rules::recordMetaLine(m_detailInfo));
    setDescription(rules::recordDescription(m_detailInfo));
    loadCoverImage();
    loadFilesFromDetailInfo();
}

void AFWatchDetailViewController::loadFilesFromDetailInfo()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📁 [我看详情] 尝试从传入数据中获取文件列表");
    // "file_list" is consulted only when the key "files" is absent. A record with an empty "files"
    // and a filled "file_list" therefore counts as having no files and goes on to
    // loadRelatedFiles().
    QVariant files = m_detailInfo.value(QStringLiteral("files"));
    if (!m_detailInfo.contains(QStringLiteral("files")))
        files = m_detailInfo.value(QStringLiteral("file_list"));
    // Only a true QVariantList is accepted; a string or a map under the key is treated like an
    // empty list.
    const QVariantList list = files.typeId() == QMetaType::QVariantList ? files.toList() : QVariantList();
    if (list.isEmpty()) {
        loadRelatedFiles();
        return;
    }
    m_videoFiles = list;
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 从传入数据中发现 %1 个文件").arg(list.size());
    reloadFiles();
}

// ---- related files and search -------------------------------------------------------------------

void AFWatchDetailViewController::loadRelatedFiles()
{
    showSpinner(true);
    // The identifier in the fetched detail takes precedence over the one in the record. Each
    // condition assigns id as it tests it, so a detail without an identifier leaves id empty and
    // the record is tried next.
    std::optional<rules::Identifier> id;
    if (m_detailData && (id = rules::identifier(*m_detailData)))
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 文件加载从详情数据字段 '%1' 获取到ID: %2").arg(id->key, id->value);
    else if ((id = rules::identifier(m_detailInfo)))
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 文件加载从传入数据字段 '%1' 获取到ID: %2").arg(id->key, id->value);
    if (!id) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 无法获取详情ID来加载文件列表");
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 [我看详情] 详情数据: %1").arg(compact(m_detailData.value_or(QVariantMap())));
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 [我看详情] 传入数据: %1").arg(compact(m_detailInfo));
        // No request follows here, so no reply handler would take the spinner down.
        showSpinner(false);
        return;
    }
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📁 [我看详情] 加载文件列表，详情ID: %1").arg(id->value);
    sendGet(rules::relatedFilesAddress(id->value), &AFWatchDetailViewController::handleRelatedFilesReply);
}

// On a network error, unreadable body or refusal the method returns before touching m_videoFiles
// or the meta line, so the page keeps what it showed.
void AFWatchDetailViewController::handleRelatedFilesReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    showSpinner(false);
    if (error) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 加载文件列表失败: %1").arg(error->localizedDescription);
        return;
    }
    const rules::RelatedFilesReply reply = rules::readRelatedFilesReply(data.value_or(QByteArray()));
    if (reply.outcome == rules::RelatedFilesReply::Outcome::NotJSON) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 解析文件列表响应失败: %1").arg(reply.parseError);
        return;
    }
    if (reply.outcome == rules::RelatedFilesReply::Outcome::Refused) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 文件列表API错误: %1").arg(reply.error);
        return;
    }
    // An empty list is only logged, not treated as a failure: the code goes on, replaces the old
    // files and reloads the table.
    if (reply.rawCount == 0)
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("⚠️ [我看详情] 文件列表为空");
    m_videoFiles = reply.files;
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 找到 %1 个视频文件").arg(m_videoFiles.size());
    if (const auto line = rules::relatedFilesMetaLine(m_videoFiles.size(), reply.totalSeconds)) {
        // Minutes are not split into hours and seconds are padded to two digits: 125 seconds gives
        // 2:05, and 3725 gives 62:05.
        qCInfo(lcWatchDetail).noquote()
            << QStringLiteral("  - 总时长: %1:%2").arg(reply.totalSeconds / 60).arg(reply.totalSeconds % 60, 2, 10, QLatin1Char('0'));
        setMetaLine(*line);
    }
    reloadFiles();
}

void AFWatchDetailViewController::searchAndLoadDetailByTitle(const QString &title)
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 通过标题搜索详情: %1").arg(title);
    // The title is shown before the answer is known, so it stays in place when the search fails or
    // finds nothing.
    setTitle(title);
    showSpinner(true);
    sendGet(rules::searchAddress(title), &AFWatchDetailViewController::handleSearchReply);
}

// End of the title path: the hits become the file list directly, with no detail or related files
// request after them. Each failure returns early and leaves list and meta line alone.
void AFWatchDetailViewController::handleSearchReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    showSpinner(false);
    if (error) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ 搜索失败: %1").arg(error->localizedDescription);
        return;
    }
    const rules::SearchReply reply = rules::readSearchReply(data.value_or(QByteArray()));
    if (reply.outcome == rules::SearchReply::Outcome::Unreadable) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ 解析搜索响应失败");
        return;
    }
    if (reply.outcome == rules::SearchReply::Outcome::NoHits) {
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("❌ 未找到相关文件");
        return;
    }
    m_videoFiles = reply.files;
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ 找到 %1 个视频文件").arg(m_videoFiles.size());
    setMetaLine(QStringLiteral("共找到 %1 个视频文件").arg(m_videoFiles.size()));
    reloadFiles();
}

// ---- cover --------------------------------------------------------------------------------------

void AFWatchDetailViewController::loadCoverImage()
{
    // Each call takes a new number and its callback compares it with the current one. If load 1 is
    // still running when load 2 starts, the counter is 2 and the image of load 1 is discarded.
    // Counting before the early return below means that a call without an address also cancels an
    // older load.
    const quint64 generation = ++m_coverGeneration;
    // The default cover goes in first, so it remains when there is no address, the load fails or
    // the image is null. The image view is used unchecked, so the views must have been built
    // before this runs.
    m_coverImageView->setImage(platform::ui::imageNamed(QStringLiteral("default_video_cover")));
    const auto source = rules::coverSource(m_detailData, m_detailInfo);
    if (source && !m_detailData)
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("🎨 [我看详情] 从字段 '%1' 获取封面URL: %2").arg(source->key, source->address);
    if (!source || source->address.isEmpty()) {
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("⚠️ [我看详情] 没有封面URL，使用默认封面");
        return;
    }
    const QString address = rules::coverFetchAddress(source->address);
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🎨 [我看详情] 加载封面: %1").arg(address);
    // Hides the spinner that the requests share; a caller that starts a request as well must show
    // it after this call.
    showSpinner(false);
    QPointer<AFWatchDetailViewController> self(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, AFImageCacheImageTypeListThumbnail, [self, generation](const QImage &image, bool, const platform::OptionalError &error) {
            // A later load (after the detail arrived) decides what the cover shows.
            if (!self || self->m_coverGeneration != generation)
                return;
            if (error) {
                qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 封面加载失败: %1").arg(error->localizedDescription);
                return;
            }
            if (image.isNull()) {
                qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ [我看详情] 封面数据无效");
                return;
            }
            self->m_coverImageView->setImage(QPixmap::fromImage(image));
            qCInfo(lcWatchDetail).noquote() << QStringLiteral("✅ [我看详情] 封面加载成功");
        });
}
