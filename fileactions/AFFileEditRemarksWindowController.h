#pragma once

#include "model/AFFileNode.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QPlainTextEdit;
class QPushButton;
class QWidget;
namespace platform::ui {
class ProgressIndicator;
}

// The remark editor of one drive item: a text view, Cancel and Save.
//
//   loading (indicator on, Save off) → editing (both on) → saving (indicator on, both off)
//     → closed on success | editing again on failure (an alert "保存备注失败", the text kept)
//
// A failed read shows the record's local copy (its remarks) without a message; every success sets
// it. A reply that arrives after the controller is gone is dropped; closing the window does not
// cancel a running request. The opener keeps the controller alive. Controls are found by their
// object names ("remarksTextView", "remarksCancelButton", "remarksSaveButton",
// "remarksLoadingIndicator").
class AFFileEditRemarksWindowController : public QObject {
    Q_OBJECT
public:
    // Builds the window (not shown) and starts loading the remark.
    explicit AFFileEditRemarksWindowController(AFFileNodePtr fileNode);
    ~AFFileEditRemarksWindowController() override;

    QWidget *window() const { return m_window.get(); }
    AFFileNodePtr fileNode() const { return m_fileNode; }
    // Replaces the record only (no reload, no new title).
    void setFileNode(AFFileNodePtr fileNode) { m_fileNode = std::move(fileNode); }
    // Centres the window and brings it to the front.
    void showWindow();

    void cancelAction();
    void saveAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void layoutContent();
    void loadRemarks();
    void showText(const QString &text);
    void setBusy(bool busy, bool cancelEnabled);

    AFFileNodePtr m_fileNode;
    std::unique_ptr<QWidget> m_window;
    QPointer<QPlainTextEdit> m_remarksTextView;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_saveButton;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
};
