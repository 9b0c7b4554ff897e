#pragma once

#include "model/AFFileNode.h"
#include "offline/extract/AFExtractFileInfo.h"
#include "offline/windows/AFExtractDestinationRules.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AFClickableRowView;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// Chooses the drive folder an archive's entries are extracted into. The user browses the folders
// from the root (single click highlights, a double click enters, "⬅️ 返回" goes up) and
// "解压到这里" submits the extraction into the folder shown, not the highlighted one; after the
// confirmation sheet the window closes and the callback gets (folder ID, false) once. Closing
// without submitting never calls back.
//
//   loading (show / enter / back) → browsing → submitting ─┬ success → sheet → closed, callback
//                                                          └ failure → alert → browsing
//
// Nobody else holds the controller: it keeps itself while its window is open and is deleted once
// the window has closed. A listing reply for a folder the window has left is dropped.
class AFExtractDestinationWindowController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString &destinationPid, bool cancelled)>;

    // `currentPath` none or empty: "/".
    AFExtractDestinationWindowController(const QString &pickCode, const QList<AFExtractFileInfoPtr> &selectedFiles,
                                         const QString &currentPath);
    ~AFExtractDestinationWindowController() override;

    void showWindowWithCompletion(Completion completion);

    // ---- actions ------------------------------------------------------------------------------
    void backAction();
    void searchAction();
    void createFolderAction();
    void extractAction();
    void cancelAction();
    void selectFolderAtIndex(qint64 index, const AFFileNodePtr &folder);
    void enterFolder(const AFFileNodePtr &folder);

    // ---- steps --------------------------------------------------------------------------------
    void loadFolderList();
    void updateFolderListDisplay();
    void highlightSelectedRow(qint64 index);
    void updatePathLabel();
    // What a listing reply of the folder shown leads to: its sub-folders become the rows.
    void showFolders(const AFFileNodeList &records);

    QString pickCode() const { return m_pickCode; }
    QList<AFExtractFileInfoPtr> selectedFiles() const { return m_selectedFiles; }
    QString currentPath() const { return m_currentPath; }
    AFFileNodePtr currentDirectory() const { return m_navigator.currentDirectory(); }
    QList<AFFileNodePtr> navigationStack() const { return m_navigator.navigationStack(); }
    QList<AFFileNodePtr> folderList() const { return m_folderList; }
    AFFileNodePtr selectedFolder() const { return m_selectedFolder; }
    // "row_%ld" → row view, "label_%ld" → its label.
    QMap<QString, QPointer<QWidget>> rowViews() const { return m_rowViews; }
    QWidget *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void layoutViews();
    void closeWindow();
    void finishSubmission(const AFFileNodePtr &destination, bool success, const QString &failure);

    QString m_pickCode;
    QList<AFExtractFileInfoPtr> m_selectedFiles;
    QString m_currentPath;
    AFExtractDestinationRules::Navigator m_navigator;
    QList<AFFileNodePtr> m_folderList;
    AFFileNodePtr m_selectedFolder;
    QMap<QString, QPointer<QWidget>> m_rowViews;
    Completion m_completionBlock;

    QPointer<QWidget> m_window;
    QPushButton *m_backButton = nullptr;
    QLineEdit *m_searchField = nullptr;
    QLabel *m_pathLabel = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_folderListContainer = nullptr;
    QPushButton *m_createFolderButton = nullptr;
    QPushButton *m_extractButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_closed = false;
};
