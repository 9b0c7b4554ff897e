#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"
#include "platform/ui/table_view.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class AFCollectionDetailView;
class QLabel;
class QPushButton;

namespace platform::ui {
class ImageView;
class ProgressIndicator;
} // namespace platform::ui

// Receiver of the collection detail view's events; every callback is optional.
class AFCollectionDetailViewDelegate {
public:
    virtual ~AFCollectionDetailViewDelegate() = default;
    virtual void collectionDetailViewDidClickBack(AFCollectionDetailView *) {}
    // A double-clicked row that cannot be played.
    virtual void collectionDetailViewDidSelectFile(AFCollectionDetailView *, const AFFileNodePtr &) {}
    // A double-clicked playable row, after the view handed it to the file opener (once: the
    // receiver does not open it again).
    virtual void collectionDetailViewDidPlayFile(AFCollectionDetailView *, const AFFileNodePtr &) {}
};

// One video collection: a dark header ("← 返回", cover, title, file count, "▶ 播放全部") over a table
// of its files (the first 50 of the related-files list), loaded by refreshData(). A double click
// on a playable row, or "播放全部" (the first playable row), hands the file to the file opener.
class AFCollectionDetailView : public QWidget, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    static AFCollectionDetailView *detailViewWithCollectionId(const QString &collectionID, const QVariantMap &info,
                                                              QWidget *parent = nullptr);
    AFCollectionDetailView(const QString &collectionID, const QVariantMap &info, QWidget *parent = nullptr);

    void setDelegate(std::weak_ptr<AFCollectionDetailViewDelegate> delegate) { m_delegate = std::move(delegate); }

    const QString &collectionId() const { return m_collectionId; }
    const QVariantMap &collectionInfo() const { return m_collectionInfo; }
    const QVariantList &fileList() const { return m_fileList; }
    qint64 totalCount() const { return m_totalCount; }
    bool isLoading() const { return m_isLoading; }

    void refreshData();
    void backButtonClicked();
    void playAllButtonClicked();
    // A double click on `row` (-1: below the rows).
    void doubleClickFile(qint64 row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void updateHeaderInfo();
    void loadCoverImage(const QString &address);
    void loadCollectionFiles();
    void handleReply(const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void setFileList(const QVariantList &files);

    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override { return 90; }

    std::weak_ptr<AFCollectionDetailViewDelegate> m_delegate;
    QString m_collectionId;
    QVariantMap m_collectionInfo;
    QVariantList m_fileList;
    bool m_isLoading = false;
    qint64 m_totalCount = 0;
    qint64 m_currentOffset = 0;
    qint64 m_pageSize = 50;

    QPointer<QWidget> m_headerView;
    QPointer<QPushButton> m_backButton;
    QPointer<platform::ui::ImageView> m_coverImageView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_infoLabel;
    QPointer<QPushButton> m_playAllButton;
    QPointer<platform::ui::TableView> m_tableView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QLabel> m_emptyLabel;
};
