#pragma once

#include "platform/ui/table_view.h"
#include "social/AFSocialNewestRequest.h"
#include "ui/AFPageViewController.h"

#include <QJsonArray>
#include <QPointer>

namespace platform::ui {
class ProgressIndicator;
}

// The "我聊" tab: the user's private-message conversations, asked for when the view loads and on
// refreshData(). A failed request or an unreadable reply shows the two built-in rows instead; a
// reply with an empty list shows an empty table. When loads overlap, only the newest one's reply
// is shown: an older reply arriving later is dropped.
class AFSocialChatViewController : public AFPageViewController, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    static constexpr int kRowGap = 1;

    explicit AFSocialChatViewController(QObject *parent = nullptr);

    const QJsonArray &chatList() const { return m_chatList; }
    platform::ui::TableView *tableView() const { return m_tableView; }
    platform::ui::ProgressIndicator *loadingIndicator() const { return m_loadingIndicator; }

    void loadChatList();
    void loadMockData();
    void refreshData() { loadChatList(); }

protected:
    void loadView(QWidget *view) override;

private:
    void setupUI(QWidget *root);
    void handleReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);

    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return m_chatList.size(); }
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override;

    QJsonArray m_chatList;
    QPointer<platform::ui::TableView> m_tableView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    AFSocialNewestRequest m_request;
};
