#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class AFBackupFlowView;
class AFBackupManager;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabBar;
class QWidget;
namespace platform::ui {
class TableView;
}

// The native backup page: six type cards on the left (通讯录, 相册, 短信, 网址, 微信文件,
// 本地文件夹), and on the right a header (the kind's title, the photo tabs, "导出") above the
// chosen kind's content: the contact book, the photo lists, the albums as a card grid, or a
// coming-soon line.
//
//   type card → handleTypeSelection → contacts: fetchContactsFromServer
//                                   → 相册: loadPhotoDataForCurrentTab → photos | categories |
//                                           shared | albums (card mode)
//                                   → others: showPlaceholderForType
//   fetch → reply (main queue) → next main-loop pass → parser or sample rows → currentDisplayData
//
// Each fetch carries a generation: a reply that arrives after a later choice is dropped. Only
// contact rows can be selected; "导出" exports the selected contacts through the service (a pick
// code) or, for sample rows or a refused export, into a local CSV file.
class AFBackupViewController : public QObject {
    Q_OBJECT
public:
    explicit AFBackupViewController(QObject *parent = nullptr);
    ~AFBackupViewController() override;

    // The page's root view.
    QWidget *backupView() const { return m_containerView; }
    void viewDidLoad();
    void refreshData();

    // ---- kinds and tabs ----
    void handleTypeSelection(qint64 index);
    void handleCardClick(qint64 index);
    void collectionViewDidSelectItem(qint64 index);
    void photoTabChanged(int segment);
    void loadPhotoDataForCurrentTab();
    void updatePhotoTabConstraints();
    void setCurrentPhotoTab(qint64 tab) { m_currentPhotoTab = tab; }
    qint64 currentPhotoTab() const { return m_currentPhotoTab; }
    qint64 selectedTypeIndex() const { return m_selectedTypeIndex; }
    const QVariantList &backupItems() const { return m_backupItems; }

    // ---- modes (card grid of the albums) ----
    void switchToCardViewMode();
    void switchToTableViewMode();
    bool isCardViewMode() const { return m_isCardViewMode; }

    // ---- data ----
    const QVariantList &currentDisplayData() const { return m_currentDisplayData; }
    void fetchContactsFromServer();
    void fetchPhotosList();
    void fetchPhotoCategories();
    void fetchPhotoShared();
    void fetchPhotoAlbums();
    void showPlaceholderForType(const QString &message);
    void exportContacts();
    void performExportWithIds(const QStringList &ids, const QString &type);
    void performMockExport();

    // ---- views the page's table and grid ask for ----
    QWidget *createContentCellViewForRow(qint64 row);
    QWidget *createPhotoCardView(const QVariantMap &row);
    QWidget *createTypeCellViewForRow(qint64 row);
    // Only contact rows take part in the selection.
    bool shouldSelectRow(qint64 row) const;

private:
    class TableSource;

    void initializeData();
    void setupUI();
    void setupTypeListArea();
    void setupContentDisplayArea();
    void setupBackupManager();
    void setupCardCollectionView();
    void reloadTypeGrid();
    QWidget *createBackupTypeCardView(const QVariantMap &entry, bool selected);
    void setRows(const QVariantList &rows, bool albums = false);
    void reloadCurrentView(bool albums);
    // A GET to `role`'s `path`; the reply goes to `handle` one main-loop pass later, unless a
    // later fetch started meanwhile.
    enum class Host { ProAPI, Contacts };
    void fetch(Host host, const QString &path, const QList<QPair<QString, QString>> &query, const QString &failureLog,
               const QString &parseLog, std::function<void(const QVariantMap &)> parse, std::function<void()> samples);
    bool signedIn(const QString &notSignedInLog, const std::function<void()> &samples);
    void writeCsv(const QString &path);

    QWidget *createContactCellViewForRow(qint64 row);
    QWidget *createPhotoCellViewForRow(qint64 row);
    QWidget *createCategoryCellViewForRow(qint64 row);
    QWidget *createSharedCellViewForRow(qint64 row);
    QWidget *createAlbumCellViewForRow(qint64 row);
    QWidget *photoSideRow(qint64 row, const struct PhotoRowStyle &style, const QString &detail, const QPixmap &image);
    void setupAlbumCard(QWidget *card, const QVariantMap &row);
    void setupPhotoCard(QWidget *card, const QVariantMap &row);
    void setupCategoryCard(QWidget *card, const QVariantMap &row);
    void setupSharedCard(QWidget *card, const QVariantMap &row);

    std::shared_ptr<AFBackupManager> m_backupManager;
    std::unique_ptr<TableSource> m_tableSource;
    QVariantList m_backupItems;
    QVariantList m_currentDisplayData;
    qint64 m_selectedTypeIndex = 0;
    qint64 m_currentPhotoTab = 0;
    bool m_isCardViewMode = false;
    quint64 m_fetchGeneration = 0;

    QPointer<QWidget> m_containerView;
    QPointer<QScrollArea> m_typeScrollView;
    QPointer<AFBackupFlowView> m_typeCollectionView;
    QPointer<QWidget> m_contentContainer;
    QPointer<QWidget> m_header;
    QPointer<QLabel> m_headerTitle;
    QPointer<QTabBar> m_photoTabSegment;
    QPointer<QPushButton> m_exportButton;
    QPointer<platform::ui::TableView> m_contentTableView;
    QPointer<QScrollArea> m_cardScrollView;
    QPointer<AFBackupFlowView> m_cardCollectionView;
};
