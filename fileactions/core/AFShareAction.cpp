/*
 * Prepares a share from the selected rows and interprets the service's replies to it. shareReply
 * turns the reply to a share request into the next step: show an error, show the details of a
 * share code, or ask for agreement, after which a confirmed request is read by the same function.
 * For the details, ShareDetails collects two replies in either order through record, and outcome
 * then merges them into one window's data or an error text. Nothing here sends a request or opens
 * a window.
 */
#include "fileactions/core/AFShareAction.h"

#include "model/AFFileNode.h"
#include "model/AFReplyValue.h"

namespace {

constexpr auto kBoolRule = AFReplyValue::BoolRule::FirstCharacter;

const QString kShareFailed = QStringLiteral("分享失败");
const QString kNoShareCode = QStringLiteral("创建分享失败，未获取到分享码");
const QString kDetailsFailed = QStringLiteral("获取分享信息失败");

// The members of a reply that is a JSON object (nothing for any other value).
QVariantMap objectOf(const QVariant &reply) { return reply.metaType().id() == QMetaType::QVariantMap ? reply.toMap() : QVariantMap(); }

bool stateOf(const QVariantMap &reply) { return AFReplyValue::boolValue(reply.value(QStringLiteral("state")), kBoolRule); }

// "data" when it is an object.
std::optional<QVariantMap> shareDataOf(const QVariantMap &reply)
{
    // A missing, null or non-object "data" gives nullopt, which callers can tell apart from an
    // object that is merely empty.
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return data.toMap();
}

} // namespace

namespace AFShareAction {

QStringList fileIDsOfRows(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows) {
        const QVariantMap record = row.toMap();
        QString id;
        // The node takes precedence: if it is there but its identifier is empty, "fid" is not
        // tried and the row is left out.
        if (const auto node = record.value(QStringLiteral("fileNode")).value<AFFileNodePtr>())
            id = node->fileID();
        else
            id = AFReplyValue::stringValue(record.value(QStringLiteral("fid")));
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

QVariantMap firstItemSummary(const QVariantList &rows)
{
    if (rows.isEmpty())
        return {};
    const QVariantMap first = rows.constFirst().toMap();
    const auto node = first.value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
    // Reuses the row rule above for one row. The list may come back empty, and value(0) then gives
    // an empty string where an index access would be out of range.
    const QStringList ids = fileIDsOfRows({rows.constFirst()});
    // The count covers all the rows, including those without an identifier: three rows starting
    // with a.txt give that name and 3.
    return {{QStringLiteral("name"), node ? node->fileName() : first.value(QStringLiteral("name")).toString()},
            {QStringLiteral("fileID"), ids.value(0)},
            {QStringLiteral("count"), qint64(rows.size())}};
}

ShareOutcome shareReply(ShareRequest request, const QVariant &reply, const platform::OptionalError &error)
{
    ShareOutcome outcome;
    // A request error is handled before the reply is looked at, so the reply's content plays no
    // part in it.
    if (error) {
        outcome.next = ShareOutcome::Next::ShowError;
        outcome.message = QStringLiteral("分享失败：%1").arg(error->localizedDescription);
        return outcome;
    }
    const QVariantMap object = objectOf(reply);
    if (!stateOf(object)) {
        const QString message = AFReplyValue::stringValue(object.value(QStringLiteral("error")));
        outcome.next = ShareOutcome::Next::ShowError;
        outcome.message = message.isEmpty() ? kShareFailed : message;
        return outcome;
    }
    const std::optional<QVariantMap> data = shareDataOf(object);
    const QString shareCode = data ? AFReplyValue::stringValue(data->value(QStringLiteral("share_code"))) : QString();
    // A share code ends the exchange for either kind of request, so this test has to come before
    // the agreement step.
    if (!shareCode.isEmpty()) {
        outcome.next = ShareOutcome::Next::ShowDetails;
        outcome.shareCode = shareCode;
        return outcome;
    }
    if (request == ShareRequest::Confirmed) {
        // There is no third request: a second warning is a failure.
        outcome.next = ShareOutcome::Next::ShowError;
        outcome.message = kNoShareCode;
        return outcome;
    }
    // An accepted first request without a code is taken as a warning to agree to, and its data is
    // handed on for the question. Without a data object the outcome goes back as constructed.
    if (data) {
        outcome.next = ShareOutcome::Next::AskAgreement;
        outcome.data = *data;
    }
    return outcome;
}

// Returns true just for the reply that brings the outstanding count to zero, so the caller can act
// on it once. A repeated reply of the same kind returns false and changes nothing.
bool ShareDetails::record(Reply which, const QVariant &reply, const platform::OptionalError &error)
{
    const int index = which == Reply::AccessUsers ? 0 : 1;
    if (m_replied[index] || m_outstanding == 0)
        return false;
    // Marked and counted before the content is judged, so a failed reply also completes its half
    // and cannot leave the pair waiting.
    m_replied[index] = true;
    --m_outstanding;
    if (error) {
        m_pendingError = error;
    } else {
        const QVariantMap object = objectOf(reply);
        if (stateOf(object)) {
            const QVariant data = object.value(QStringLiteral("data"));
            if (which == Reply::AccessUsers) {
                // Null data is not stored, so the access users stay as they were.
                if (!data.isNull())
                    m_accessUsers = data;
            } else if (data.metaType().id() == QMetaType::QVariantMap) {
                m_shareInfo = data.toMap();
            }
        } else {
            // A refusal clears an error kept from the other reply. The outcome then depends on
            // whether the share info arrived: without it the general failure text is shown.
            m_pendingError.reset();
        }
    }
    return m_outstanding == 0;
}

ShareDetails::Outcome ShareDetails::outcome() const
{
    Outcome outcome;
    // A pending error wins even when the share info did arrive, so no window is shown then.
    if (m_pendingError) {
        // Both values go in through one arg call, so a "%1" inside the error's description is not
        // replaced in a second pass.
        outcome.message = QStringLiteral("%1：%2").arg(kDetailsFailed, m_pendingError->localizedDescription);
        return outcome;
    }
    if (!m_shareInfo) {
        outcome.message = kDetailsFailed;
        return outcome;
    }
    outcome.showWindow = true;
    outcome.shareInfo = *m_shareInfo;
    // The access users are optional: without them the window still opens, and the key is not
    // added.
    if (m_accessUsers.isValid())
        outcome.shareInfo.insert(QStringLiteral("access_users"), m_accessUsers);
    return outcome;
}

} // namespace AFShareAction
