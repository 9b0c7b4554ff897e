#pragma once

#include "transfer/windows/AFTransferErrorDetailModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QPushButton;
class QTableView;
class AFTransferErrorTableModel;

// The window that lists the failed children of one folder download task (name, path in the
// folder, size, reason) and retries all of them or the selected ones, after a confirmation.
//
//   showErrorDetailForTask ─ not a folder ─────────→ nothing
//                          ─ no failed child ──────→ alert "没有发现错误文件"
//                          └─ a new window (one more for every call), kept open in
//                             activeControllers until it closes
//   retry all / selected → confirmation → children back to waiting → the manager's folder retry
//                        → "重试已开始" → the window closes
//
// The list is fixed when the window opens. Main thread only.
class AFTransferErrorDetailController : public QObject {
    Q_OBJECT
public:
    static void showErrorDetailForTask(const AFTransferTaskPtr &task);
    // The controllers whose windows are open, oldest first.
    static QList<AFTransferErrorDetailController *> activeControllers();

    explicit AFTransferErrorDetailController(const AFTransferTaskPtr &task);
    ~AFTransferErrorDetailController() override;

    QWidget *window() const { return m_window; }
    AFTransferTaskPtr transferTask() const { return m_model.task(); }

    void retryAllFailedFiles();
    void retrySelectedFiles();
    void closeWindow();
    void performRetryForFiles(const AFFileNodeList &files);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupWindow();
    void setupUI();
    void setupTableColumns();
    void loadErrorData();
    void tableViewSelectionDidChange();
    void windowWillClose();

    AFTransferErrorDetailModel m_model;
    QPointer<QWidget> m_window;
    QTableView *m_errorTableView = nullptr;
    AFTransferErrorTableModel *m_tableModel = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_retrySelectedButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};
