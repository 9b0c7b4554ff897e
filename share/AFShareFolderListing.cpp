/*
 * Fetches a shared folder page by page and reports the gathered entries, or the first failure,
 * through one completion. start() sends the first request; each reply reaches handlePage, which
 * either asks for the next page or calls finish. Requests therefore run one after another, and
 * m_result, m_offset and m_previousPage carry the state between them. The pending reply holds just
 * a weak reference, so the caller must keep the returned pointer until the completion has run, or
 * the listing ends silently.
 */
#include "share/AFShareFolderListing.h"

#include "model/AFReplyValue.h"
#include "net/AFLogRedaction.h"
#include "net/AFNetworkManager.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcShareFolderListing, "halvern.share.family.listing")

std::shared_ptr<AFShareFolderListing> AFShareFolderListing::start(Options options, Completion completion)
{
    // A page size of 0 would ask for no entries, and the empty page would end the listing at once.
    if (options.pageSize < 1)
        options.pageSize = 1;
    if (!options.entries)
        options.entries = &AFShareFolderListing::entriesOf;
    std::shared_ptr<AFShareFolderListing> listing(new AFShareFolderListing(std::move(options), std::move(completion)));
    // Must follow the creation of the shared_ptr: requestPage calls weak_from_this, which yields
    // an empty pointer in the constructor.
    listing->requestPage();
    return listing;
}

AFShareFolderListing::AFShareFolderListing(Options options, Completion completion)
    : m_options(std::move(options)), m_completion(std::move(completion))
{
}

// A request under way is not aborted; its reply is dropped in handlePage. Clearing the completion
// also releases whatever it captured.
void AFShareFolderListing::cancel()
{
    m_cancelled = true;
    m_completion = nullptr;
}

std::optional<QJsonArray> AFShareFolderListing::entriesOf(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isArray())
        return data.toArray();
    if (data.isObject() && data.toObject().value(QLatin1String("list")).isArray())
        return data.toObject().value(QLatin1String("list")).toArray();
    return std::nullopt;
}

std::optional<qint64> AFShareFolderListing::announcedTotal(const QJsonObject &reply)
{
    // A count sent as text, such as "120", is accepted as well; one of another type is passed over
    // in favour of the one inside "data".
    if (const QJsonValue count = reply.value(QLatin1String("count")); AFReplyValue::isNumber(count) || count.isString())
        return AFReplyValue::integerValue(count);
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isObject()) {
        const QJsonValue count = data.toObject().value(QLatin1String("count"));
        if (AFReplyValue::isNumber(count) || count.isString())
            return AFReplyValue::integerValue(count);
    }
    return std::nullopt;
}

// With a limit of 30, a full page and 60 entries received, a total of 75 asks for another page and
// a total of 60 does not. Without a total, a full page alone is reason to go on until the ceiling.
bool AFShareFolderListing::wantsNextPage(qint64 pageLength, qint64 limit, bool repeated, qint64 received,
                                         std::optional<qint64> total, qint64 ceiling)
{
    if (pageLength <= 0 || pageLength < limit || repeated)
        return false;
    if (total && received >= *total)
        return false;
    return received < ceiling;
}

void AFShareFolderListing::requestPage()
{
    // The last page is cut to the room left: with a ceiling of 10000 and pages of 30, after 9990
    // entries just 10 are asked for.
    m_limit = std::min(m_options.pageSize, m_options.ceiling - qint64(m_result.entries.size()));
    const QString url = m_options.address(m_offset, m_limit);
    ++m_result.requests;
    qCDebug(lcShareFolderListing).noquote() << QStringLiteral("[共享文件夹] GET %1").arg(AFLogRedaction::url(url));
    std::weak_ptr<AFShareFolderListing> weak = weak_from_this();
    AFNetworkManager::sharedManager()->sendRequest(url, QStringLiteral("GET"), {}, std::nullopt,
                                                   [weak](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (const auto self = weak.lock())
                                                           self->handlePage(data, error);
                                                   });
}

void AFShareFolderListing::handlePage(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    if (m_cancelled)
        return;
    // Failures start from a fresh Result, so entries of earlier pages are not handed over with
    // them; the request count is the one value kept.
    Result failure;
    failure.requests = m_result.requests;
    if (error) {
        failure.kind = Result::Kind::TransportError;
        failure.error = error;
        finish(failure);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()));
    if (!document.isObject()) {
        failure.kind = Result::Kind::NotJSON;
        failure.body = QString::fromUtf8(data.value_or(QByteArray()).left(200));
        finish(failure);
        return;
    }
    const QJsonObject reply = document.object();
    if (!AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter)) {
        failure.kind = Result::Kind::Refused;
        failure.refusal = reply;
        finish(failure);
        return;
    }
    const bool firstPage = m_result.requests == 1;
    if (firstPage)
        m_result.firstReply = reply;
    const std::optional<QJsonArray> page = m_options.entries(reply);
    // A reply without a list is no failure: the listing ends as Listed with the entries so far.
    if (!page) {
        finish(m_result);
        return;
    }
    // A service that ignores the offset sends the same page again. Without this test its entries
    // would be added over and over up to the ceiling.
    const bool repeated = !firstPage && *page == m_previousPage;
    if (!repeated) {
        for (const QJsonValue &entry : *page) {
            // Needed because a page may hold more entries than were asked for.
            if (m_result.entries.size() >= m_options.ceiling)
                break;
            m_result.entries.append(entry);
        }
    }
    m_previousPage = *page;
    // Advances by what arrived, not by the limit, so a longer page does not cause entries to be
    // fetched twice.
    m_offset += page->size();
    if (wantsNextPage(page->size(), m_limit, repeated, m_result.entries.size(), announcedTotal(m_result.firstReply), m_options.ceiling)) {
        requestPage();
        return;
    }
    finish(m_result);
}

void AFShareFolderListing::finish(const Result &result)
{
    // Moved into a local first, so the completion runs at most once and stays alive while running,
    // even if it calls cancel(). The member is then set to null because a moved-from std::function
    // has no specified content.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion && !m_cancelled)
        completion(result);
}
