#pragma once

#include "platform/error.h"
#include "platform/ui/table_view.h"
#include "ui/AFPageViewController.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace platform::ui {
class ImageView;
class ProgressIndicator;
} // namespace platform::ui

// Posted on the default notification centre by the watch detail page's "< 返回", with the page as
// the object and no user information; whoever showed the page takes it away.
inline const QString WatchDetailBackNotification = QStringLiteral("WatchDetailBackNotification");

// The detail page of one watch entry (as a rule a collection the user built): cover, title, a line
// of facts, the description and "播放全部" over two tabs, "关联文件" (the collection's videos, each
// played through the file opener) and "关联详情" (a short sheet of facts, built once).
//
// view() ─ identifier? ─ yes: header from the record → GET watch detail → header from the detail,
//        │                    cover → GET related files (also after any failure of the detail)
//        ├ no, a title: GET drive search by the title → the video hits
//        └ neither: the record alone → its "files"/"file_list", else the related files
// Replies of a page that has gone are dropped.
class AFWatchDetailViewController : public AFPageViewController, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    // The page for `detailInfo` (kept unchanged); nothing loads until view() is first asked for.
    explicit AFWatchDetailViewController(const QVariantMap &detailInfo, QObject *parent = nullptr);
    ~AFWatchDetailViewController() override;

    const QVariantMap &detailInfo() const { return m_detailInfo; }
    const std::optional<QVariantMap> &detailData() const { return m_detailData; }
    const QVariantList &videoFiles() const { return m_videoFiles; }
    const QVariantList &typeData() const { return m_typeData; }
    const QVariantList &relatedPersons() const { return m_relatedPersons; }
    qint64 selectedTab() const { return m_selectedTab; }

    void backButtonClicked();
    void playAllClicked();
    // 0 "关联文件", 1 "关联详情".
    void tabSegmentChanged(qint64 tab);
    void playVideoAtIndex(qint64 index);

protected:
    void loadView(QWidget *view) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupHeaderSection(QWidget *content);
    void setupTabBar(QWidget *content);
    void setupFilesTableView(QWidget *content);
    void layoutContent();

    void loadDetailData();
    void handleDetailReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void updateDetailUI();
    void updateDetailUIWithoutAPI();
    void loadFilesFromDetailInfo();
    void loadRelatedFiles();
    void handleRelatedFilesReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void searchAndLoadDetailByTitle(const QString &title);
    void handleSearchReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void loadCoverImage();
    void showRelatedFiles();
    void showRelatedDetails();
    void createDetailScrollView();
    void loadDetailedInfo();
    void showDetailInfoUI();
    QLabel *createDetailLabel(const QString &label, const QString &value, QWidget *parent);
    void reloadFiles();

    void setMetaLine(const QString &text);
    void setDescription(const QString &text);
    void setTitle(const QString &text);
    void showSpinner(bool shown);
    using ReplyHandler = void (AFWatchDetailViewController::*)(const std::optional<QByteArray> &, const platform::OptionalError &);
    void sendGet(const QString &address, ReplyHandler handler);

    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }

    const QVariantMap m_detailInfo;
    std::optional<QVariantMap> m_detailData;
    QVariantList m_videoFiles;
    QVariantList m_typeData;
    QVariantList m_relatedPersons;
    qint64 m_selectedTab = 0;
    quint64 m_coverGeneration = 0;

    QPointer<QPushButton> m_backButton;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_contentView;
    QPointer<platform::ui::ImageView> m_coverImageView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_metaInfoLabel;
    QPointer<QLabel> m_descriptionLabel;
    QPointer<QPushButton> m_playAllButton;
    QList<QPointer<QPushButton>> m_tabButtons;
    QPointer<platform::ui::TableView> m_filesTableView;
    QPointer<QScrollArea> m_detailScrollView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
};
