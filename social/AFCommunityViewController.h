#pragma once

#include "platform/ui/table_view.h"
#include "social/AFSocialNewestRequest.h"
#include "ui/AFPageViewController.h"

#include <QJsonArray>
#include <QPointer>

class QLabel;
namespace platform::ui {
class ProgressIndicator;
}

// One topic card of the community page: the title over the first two lines of the content, on a
// white rounded card. Object names: "CommunityCell", "titleLabel", "contentLabel".
class AFCommunityTopicCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 150;

    explicit AFCommunityTopicCell(QWidget *parent = nullptr);
    // Shows a topic record (empty texts for missing keys or a record that is no object).
    void setTopic(const QJsonValue &topic);
    QString title() const;
    QString content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCard();

    QWidget *m_card = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QString m_content;
};

// The "社区" tab: the first twenty topics of the community as a column of cards, asked for when
// the view loads and on refreshData(). A failed request keeps the rows and shows the error toast;
// a reply without usable data keeps them silently. When loads overlap, only the newest one's
// reply is shown: an older reply arriving later is dropped.
class AFCommunityViewController : public AFPageViewController, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    static constexpr int kRowGap = 10;

    explicit AFCommunityViewController(QObject *parent = nullptr);

    const QJsonArray &communities() const { return m_communities; }
    platform::ui::TableView *tableView() const { return m_tableView; }
    platform::ui::ProgressIndicator *loadingIndicator() const { return m_loadingIndicator; }

    void loadCommunityData();
    void refreshData() { loadCommunityData(); }

protected:
    void loadView(QWidget *view) override;

private:
    void setupUI(QWidget *root);
    void handleReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);

    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return m_communities.size(); }
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override;

    QJsonArray m_communities;
    QPointer<platform::ui::TableView> m_tableView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    AFSocialNewestRequest m_request;
};
