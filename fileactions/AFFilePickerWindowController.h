#pragma once

#include "fileactions/core/AFFilePickerModel.h"
#include "platform/ui/table_view.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QWidget;

// The modal cloud-drive picker: browse the drive page by page, choose by highlight or ticks, and
// confirm or cancel. The completion is called exactly once (confirm: the choice and false; cancel
// and the close button: nothing and true), before the modal run ends.
class AFFilePickerWindowController : public QObject, public platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    using Completion = std::function<void(const AFFileNodeList &items, bool cancelled)>;

    // Builds and centres the window and starts loading page 1 of the first folder.
    AFFilePickerWindowController(AFFilePickerConfig config, Completion completion, QObject *parent = nullptr);
    ~AFFilePickerWindowController() override;

    QWidget *window() const { return m_window; }
    const AFFilePickerModel &model() const { return m_model; }
    // Runs the window application-modal; returns once it has closed.
    void showPicker();
    // Handed each picker once its modal run has begun, from inside that run (tests drive the
    // picker from there; the run a caller starts and ends within one call is otherwise out of
    // their reach). Empty by default.
    using ModalRunObserver = std::function<void(AFFilePickerWindowController &picker)>;
    static void setModalRunObserver(ModalRunObserver observer);

    void confirm();
    void cancel();
    void createNewFolder();
    void prevPage();
    void nextPage();
    void pathButtonClicked(qint64 position);
    void checkboxClicked(qint64 row, bool checked);
    void tableViewDoubleClick(qint64 row);
    void loadDirectory(const QString &directoryID, qint64 page);

    // TableViewDataSource
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override { return 50; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void tableSelectionDidChange();
    void updatePathDisplay();
    void updatePaginationDisplay();
    void updateSelectionInfo();
    void finish(const AFFileNodeList &items, bool cancelled);
    QWidget *nameCell(qint64 row);

    AFFilePickerModel m_model;
    Completion m_completion;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_pathContainerView;
    QPointer<platform::ui::TableView> m_fileTableView;
    QPointer<QPushButton> m_prevPageButton;
    QPointer<QLabel> m_pageLabel;
    QPointer<QPushButton> m_nextPageButton;
    QPointer<QLabel> m_selectionLabel;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_confirmButton;
    QPointer<QPushButton> m_createFolderButton;
    bool m_adjustingSelection = false;
    bool m_finished = false;
};
