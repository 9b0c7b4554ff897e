#pragma once

#include "model/AFFileNode.h"
#include "offline/extract/AFExtractFileInfo.h"
#include "platform/error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

// The archive contents window: one listing of the archive's entries (20 at most), each row with a
// check box, icon, name, "下载" (files) or "文件夹", and "解压到". "解压到" calls back with that
// entry (the opener closes the window), "全部解压" closes and calls back with (none, true), "关闭"
// and the close button only close. "下载" fetches one entry's address and queues its download in
// the download folder under a safe, unused name.
//
//   built (500 × 200) → showWindowWithCompletion → listing requested → listed (rows, resized) → closed
//
// Whoever opens it keeps it while its window is open (the extraction presenter does); the
// controller deletes itself once the window has closed when `setDeleteOnClose(true)`.
class AFExtractFileSelectionWindowController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QList<AFExtractFileInfoPtr> &entries, bool extractAll)>;
    using AddressCompletion
        = std::function<void(const std::optional<QString> &url, const platform::OptionalError &error)>;

    AFExtractFileSelectionWindowController(const QString &fileName, const QString &pickCode);
    ~AFExtractFileSelectionWindowController() override;

    void showWindowWithCompletion(Completion completion);
    void setDeleteOnClose(bool value) { m_deleteOnClose = value; }

    QString fileName() const { return m_fileName; }
    QString pickCode() const { return m_pickCode; }
    AFFileNodePtr fileNode() const { return m_fileNode; }
    void setFileNode(const AFFileNodePtr &file) { m_fileNode = file; }
    QList<AFExtractFileInfoPtr> mutableFileList() const { return m_mutableFileList; }
    QList<AFExtractFileInfoPtr> fileList() const { return m_fileList; }
    QList<QPointer<QCheckBox>> checkboxes() const { return m_checkboxes; }
    QWidget *window() const { return m_window; }

    // ---- actions (the tag is the row index) ----------------------------------------------------
    void selectAllAction();
    void checkboxAction(int tag);
    void folderDoubleClicked(int tag); // tag 1000 + row index
    void extractFileAction(int tag);
    void downloadFileAction(int tag);
    void extractAllAction();
    void closeAction();

    // ---- steps --------------------------------------------------------------------------------
    void loadExtractFiles();
    void adjustWindowSizeForContent();
    void updateFileListDisplay();
    void updateSelectionCount();
    void downloadFileFromCloud(const AFExtractFileInfoPtr &entry);
    void getExtractFileDownloadURL(const AFExtractFileInfoPtr &entry, AddressCompletion completion);
    // Extracts the entry into the drive's root, then downloads it. Nothing calls it.
    void startDownloadExtractFile(const AFExtractFileInfoPtr &entry);

    // Shows the listing (what loadExtractFiles does with a granted reply).
    void showEntries(const QList<AFExtractFileInfoPtr> &entries);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void layoutBands();
    QWidget *makeRow(qsizetype index, int width);
    void closeWindow();

    QString m_fileName;
    QString m_pickCode;
    AFFileNodePtr m_fileNode;
    QList<AFExtractFileInfoPtr> m_mutableFileList;
    QList<AFExtractFileInfoPtr> m_fileList;
    QList<QPointer<QCheckBox>> m_checkboxes;
    Completion m_completionBlock;

    QPointer<QWidget> m_window;
    QCheckBox *m_selectAllBox = nullptr;
    QLabel *m_titleLabel = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_contentView = nullptr;
    QPushButton *m_extractAllButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_deleteOnClose = false;
    bool m_closed = false;
};
