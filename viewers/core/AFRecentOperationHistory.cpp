/*
 * Builds the address of one history page, reads the reply and keeps the paging state that ties the
 * two together. beginLoad marks a request as out and stamps it with m_token; finishLoad accepts
 * just the reply carrying that token, appends its records, advances m_currentOffset and rebuilds
 * groups and rows. Starting again from the first page goes through refreshData, which resets the
 * offset and outdates the token. Changing the filter by itself leaves the loaded records as they
 * are.
 */
#include "viewers/core/AFRecentOperationHistory.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecentOperations, "halvern.viewers.recent")

QString AFRecentOperationRequest::historyPathAndQuery(qint64 start)
{
    // The values are joined without percent-encoding, which works because they are digits and
    // plain ASCII words; one containing & or = would split the query.
    const QList<QPair<const char *, QString>> parameters{
        {"start", QString::number(start)},
        {"limit", QString::number(kPageSize)},
        {"tab_type", QStringLiteral("0")},
        {"show_type", QStringLiteral("0")},
        {"last_data", QString()},
        {"check_num", QStringLiteral("0")},
        {"total_count", QStringLiteral("0")},
        {"mode", QStringLiteral("show")},
        {"isShow", QStringLiteral("1")},
        {"isPullData", QStringLiteral("false")},
        {"type", QStringLiteral("1")},
        {"file_behavior_type", QStringLiteral("2")},
        {"show_note_cal", QStringLiteral("0")},
    };
    QStringList pairs;
    for (const auto &[key, value] : parameters)
        pairs << QString::fromLatin1(key) + QLatin1Char('=') + value;
    return QString::fromLatin1(kPath) + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

QString AFRecentOperationRequest::historyAddress(qint64 start)
{
    return AFServiceHosts::address(AFServiceHosts::Role::Life, historyPathAndQuery(start));
}

AFRecentOperationReply AFRecentOperationReply::read(const QByteArray &body, qint64 filterType)
{
    AFRecentOperationReply reply;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reply.kind = Kind::Unreadable;
        reply.alertText = QStringLiteral("数据解析失败");
        // A top-level array parses without error, so errorString would not explain the rejection
        // and it gets its own text.
        reply.logDetail = error.error != QJsonParseError::NoError ? error.errorString()
                                                                   : QStringLiteral("the reply is not an object");
        return reply;
    }
    const QJsonObject object = document.object();
    if (!AFReplyValue::boolValue(object.value(QLatin1String("state")), AFReplyValue::BoolRule::AfterSignAndZeros)) {
        const QString message = AFReplyValue::stringValue(object.value(QLatin1String("message")));
        // Refused needs a text to show, so a refusal without a message becomes Unreadable with the
        // generic alert and an empty logDetail.
        reply.kind = message.isEmpty() ? Kind::Unreadable : Kind::Refused;
        reply.alertText = message.isEmpty() ? QStringLiteral("数据解析失败") : message;
        reply.logDetail = message;
        return reply;
    }
    reply.kind = Kind::Page;
    // A missing or mistyped level converts to an empty object or array, so a reply without
    // data.list is a Page with entryCount 0, which finishLoad takes as the end of the history.
    const QJsonArray list = object.value(QLatin1String("data")).toObject().value(QLatin1String("list")).toArray();
    // Counted before filtering, because paging goes by entries: 30 entries whose items all fail
    // the filter still count as 30.
    reply.entryCount = list.size();
    for (const QJsonValue &entry : list) {
        const QJsonValue items = entry.toObject().value(QLatin1String("items"));
        if (!items.isArray())
            continue;
        for (const QJsonValue &item : items.toArray()) {
            if (!item.isObject())
                continue;
            AFOperationRecord record = AFOperationRecord::recordWithDictionary(item.toObject());
            if (filterType == 0 || record.operationType == filterType)
                reply.records << std::move(record);
        }
    }
    return reply;
}

void AFRecentOperationHistory::refreshData()
{
    m_currentOffset = 0;
    m_hasMoreData = true;
    m_isLoading = false;
    // With m_isLoading cleared, a new request may go out at once; the new token keeps a late reply
    // to the old one from being taken for it.
    ++m_token;
    m_allRecords.clear();
    m_dataGroups.clear();
    m_rows.clear();
    m_operationSummaryCache.clear();
}

void AFRecentOperationHistory::setFilterSegment(int segment)
{
    // Segment 2 gives 8, and anything outside 1 to 4 gives 0. A request already out is filtered by
    // the new value, since finishLoad reads it when the reply arrives.
    m_filterType = segment >= 1 && segment <= 4 ? segment + 6 : 0;
}

std::optional<AFRecentOperationHistory::Request> AFRecentOperationHistory::beginLoad()
{
    if (m_isLoading)
        return std::nullopt;
    m_isLoading = true;
    ++m_token;
    return Request{AFRecentOperationRequest::historyAddress(m_currentOffset), m_token, m_currentOffset == 0};
}

AFRecentOperationHistory::Outcome AFRecentOperationHistory::finishLoad(quint64 token,
                                                                       const std::optional<QByteArray> &body,
                                                                       const std::optional<QString> &errorText,
                                                                       const QDateTime &now, const QTimeZone &zone)
{
    using Kind = Outcome::Kind;
    // The token catches replies from before a refresh; m_isLoading catches a second reply to a
    // request already finished.
    if (!m_isLoading || token != m_token)
        return {};
    m_isLoading = false;
    // Taken before the offset advances below, otherwise the first page would report false.
    const bool firstPage = m_currentOffset == 0;
    // The offset has not moved, so the next beginLoad asks for the same page again.
    if (errorText || !body) {
        qCWarning(lcRecentOperations).noquote() << QStringLiteral("加载最近操作失败: %1").arg(errorText.value_or(QString()));
        return {Kind::Failed, firstPage, QStringLiteral("加载失败，请重试")};
    }
    AFRecentOperationReply reply = AFRecentOperationReply::read(*body, m_filterType);
    if (reply.kind != AFRecentOperationReply::Kind::Page) {
        qCWarning(lcRecentOperations).noquote() << QStringLiteral("解析数据失败: %1").arg(reply.logDetail);
        return {reply.kind == AFRecentOperationReply::Kind::Refused ? Kind::Refused : Kind::Unreadable, firstPage,
                reply.alertText};
    }
    if (reply.entryCount == 0) {
        m_hasMoreData = false;
        return {Kind::EmptyPage, firstPage, {}};
    }
    m_allRecords.append(std::move(reply.records));
    // Two pages of 30 and 12 entries bring the offset to 42, and 12 is within the last-page limit,
    // so loading stops there.
    m_currentOffset += reply.entryCount;
    if (reply.entryCount <= AFRecentOperationRequest::kLastPageMaxEntries)
        m_hasMoreData = false;
    // All records are regrouped, not just the new ones, because a page can continue a day that is
    // already shown.
    m_dataGroups = AFRecentOperationGrouping::regroupRecords(m_allRecords, now, zone);
    m_rows.rebuild(m_dataGroups);
    return {Kind::Page, firstPage, {}};
}

const AFOperationRecord *AFRecentOperationHistory::recordAtRow(qint64 row) const
{
    const AFRecentOperationRows::Row r = m_rows.rowAt(row);
    if (r.kind != AFRecentOperationRows::Kind::Operation)
        return nullptr;
    // The pointer leads into m_dataGroups, which refreshData and each finishLoad that delivers a
    // page replace, so it must not be kept across either.
    return &m_dataGroups.at(r.group).records.at(r.record);
}
