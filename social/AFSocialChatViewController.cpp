/*
 * Fetches the private-message contact list and shows it as a table of chat cells. Loading the view
 * builds the table and then starts a request, whose reply ends in handleReply(). That either
 * stores the received rows or falls back to the built-in ones, and reloads the table in both
 * cases. The table reads m_chatList through the data source methods, so the list has to be
 * replaced before each reload.
 */
#include "social/AFSocialChatViewController.h"

#include "model/AFServiceHosts.h"
#include "platform/ui/progress_indicator.h"
#include "social/AFSocialChatCell.h"
#include "social/AFSocialPageViews.h"
#include "social/core/AFSocialPageReplies.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSocialContacts, "halvern.social.contacts")

AFSocialChatViewController::AFSocialChatViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("socialChatView"), parent)
{
}

void AFSocialChatViewController::loadView(QWidget *root)
{
    // Comes first so that the load finds an indicator to start and a table to reload.
    setupUI(root);
    loadChatList();
}

void AFSocialChatViewController::setupUI(QWidget *root)
{
    AFSocialPageViews::setupPageRoot(root, 1120, 750);
    m_tableView = AFSocialPageViews::addCardTable(root, this, QStringLiteral("ChatColumn"), 0);
    m_loadingIndicator = AFSocialPageViews::addCentredSpinner(root);
}

double AFSocialChatViewController::heightOfRow(platform::ui::TableView *, qint64)
{
    // 70 for the cell plus a gap of 1 makes 71; the cell paints only its upper 70.
    return AFSocialChatCell::kRowHeight + kRowGap;
}

QWidget *AFSocialChatViewController::viewForTableColumn(platform::ui::TableView *, const QString &, qint64 row)
{
    auto *cell = new AFSocialChatCell;
    // A row outside the list still gets a cell, with its texts left empty.
    if (row >= 0 && row < m_chatList.size())
        cell->setConversation(AFConversationRow::fromValue(m_chatList.at(row)));
    return cell;
}

void AFSocialChatViewController::loadMockData()
{
    m_chatList = AFConversationRow::builtInRows();
    // Without a table the rows are only stored, ready for when one asks for them.
    if (m_tableView)
        m_tableView->reloadData();
}

void AFSocialChatViewController::loadChatList()
{
    if (m_loadingIndicator)
        m_loadingIndicator->startAnimation();
    const QString url
        = AFServiceHosts::address(AFServiceHosts::Role::PrivateMessage, QStringLiteral("/api/1.0/web/2.0/contact/ls"));
    qCInfo(lcSocialContacts).noquote() << QStringLiteral("[聊天] 开始加载聊天列表");
    qCInfo(lcSocialContacts).noquote() << QStringLiteral("[聊天] 请求URL: %1").arg(url);
    m_request.get(this, url, [this](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        handleReply(data, error);
    });
}

void AFSocialChatViewController::handleReply(const std::optional<QByteArray> &data,
                                             const platform::OptionalError &error)
{
    // Stopped ahead of the branches below, so success, failure and an unreadable reply all end the
    // animation.
    if (m_loadingIndicator)
        m_loadingIndicator->stopAnimation();
    if (error || !data) {
        qCWarning(lcSocialContacts).noquote()
            << QStringLiteral("[聊天] ❌ 加载数据失败: %1").arg(error ? error->localizedDescription : QString());
        loadMockData();
        return;
    }
    qCDebug(lcSocialContacts).noquote()
        << QStringLiteral("[聊天] 响应数据: %1").arg(QString::fromUtf8(data->left(2048)));
    const std::optional<QJsonArray> rows = AFSocialListReply::rows(*data);
    if (!rows) {
        qCWarning(lcSocialContacts).noquote()
            << QStringLiteral("[聊天] ⚠️ 数据解析失败，使用模拟数据");
        loadMockData();
        return;
    }
    m_chatList = *rows;
    if (m_tableView)
        m_tableView->reloadData();
    qCInfo(lcSocialContacts).noquote() << QStringLiteral("[聊天] ✅ 成功加载 %1 条聊天记录").arg(m_chatList.size());
}
