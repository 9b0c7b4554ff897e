#pragma once

#include "platform/ui/table_view.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QCheckBox;
class QPushButton;
class QWidget;

// A stand-alone window over the signed-in user's recycle bin, 40 entries a page: restore the
// ticked entries, delete them for good, or empty the bin. Opened with the constructor and
// showRecycleBinWindow(); it talks to the proapi host's "/os_mac/rb" paths.
//
// showRecycleBinWindow → loadRecycleBinData → (newest request only) parseRecycleBinData → rows,
//   totals → table reload → updatePaginationView → ticks emptied
// deleteFiles → ticks taken → sheet "确认删除" → "删除" → performDeleteFiles(those ids) → reload
//
// The controls carry object names ("recycleBinSelectAll", "recycleBinClearButton", ...) by which
// they are found; the table's cells are its data source's views.
class AFRecycleBinWindowController : public QObject, public platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    AFRecycleBinWindowController();
    ~AFRecycleBinWindowController() override;

    QWidget *window() const { return m_window.get(); }
    // Centres the window, brings it to the front and loads the current page.
    void showRecycleBinWindow();

    void selectAllAction();
    void clearRecycleBin();
    void restoreFiles();
    void deleteFiles();
    void itemCheckboxClicked(qint64 row, bool checked);
    void paginationButtonClicked(qint64 tag);

    void loadRecycleBinData();
    void parseRecycleBinData(const QByteArray &body);
    void updatePaginationView();
    QList<qint64> calculatePagesToShow() const;

    static QString formatFileSize(qint64 bytes);
    static QString formatDateTime(const QVariant &value);

    // The table's data source.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *table, qint64 row) override;

private:
    void buildWindow();
    QWidget *buildControlsArea();
    QPushButton *createPaginationButton(const QString &title, qint64 tag);
    QWidget *fileNameCell(const QVariantMap &item) const;
    void performRestoreFiles(const QStringList &ids);
    void performDeleteFiles(const QStringList &ids);
    void performClearRecycleBin();
    // POSTs `body` to `url`; a refusal shows `failureTitle` with the service's text or `fallback`.
    void sendAction(const QString &url, const QByteArray &body, const QString &failureTitle, const QString &fallback,
                    std::function<void()> succeeded);
    void updateSelectAllState();
    QStringList tickedIdentifiers() const;

    std::unique_ptr<QWidget> m_window;
    QPointer<QWidget> m_mainContentView;
    QPointer<QWidget> m_controlsArea;
    QPointer<platform::ui::TableView> m_recycleBinTableView;
    QPointer<QWidget> m_paginationView;
    QPointer<QCheckBox> m_selectAllCheckbox;
    QVariantList m_recycleBinItems;
    QSet<QString> m_selectedItems;
    qint64 m_currentPage = 1;
    qint64 m_pageSize = 40;
    qint64 m_totalPages = 0;
    qint64 m_totalCount = 0;
    qint64 m_rbPass = 0;
    quint64 m_listGeneration = 0; // a list reply for an older request is dropped
};
