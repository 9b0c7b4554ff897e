#pragma once

#include "fileactions/AFLabelChipList.h"
#include "model/AFFileNode.h"

#include <QObject>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;
namespace platform::ui {
class ProgressIndicator;
}

// The small window that edits one drive file's labels: the labels as coloured chips, a name field
// with "新增" and a palette of eight colours (an account label of the same name is reused, else one
// is created at once), chip removal, and "确定", which writes the whole list to the file and hands
// it to the file-state cache. Closing the window keeps the controller, so a state-cache answer
// that arrives after the window closed still updates the file record.
class AFLabelManagerWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFLabelManagerWindowController(AFFileNodePtr fileNode, QObject *parent = nullptr);
    ~AFLabelManagerWindowController() override;

    QWidget *window() const { return m_window; }
    AFFileNodePtr fileNode() const { return m_fileNode; }
    void setFileNode(const AFFileNodePtr &node) { m_fileNode = node; }
    const AFLabelChipList &selectedLabels() const { return m_chips; }
    qint64 selectedColorIndex() const { return m_selectedColorIndex; }
    // Labels that search or creation replies handed to the chips so far, added or not (a name
    // already shown adds nothing).
    int labelsOffered() const { return m_labelsOffered; }

    void colorButtonClicked(qint64 index);
    void addButtonClicked();
    void deleteLabelClicked(const QVariantMap &record);
    void confirmButtonClicked();
    void cancelButtonClicked();

private:
    void buildControls();
    void updateSelectedLabelsDisplay();
    QWidget *createLabelView(const QVariantMap &record);
    void updateColorSelection();
    void setLabelsToFile();
    void addFoundOrCreatedLabel(const QString &name, const QString &color, const QString &id);
    void createLabel(const QString &name, const QString &color);

    AFFileNodePtr m_fileNode;
    AFLabelChipList m_chips;
    qint64 m_selectedColorIndex = 0;
    int m_labelsOffered = 0;
    QPointer<QWidget> m_window;
    QPointer<QLineEdit> m_addLabelField;
    QPointer<QPushButton> m_addButton;
    QPointer<QWidget> m_colorPickerContainer;
    QList<QPointer<QPushButton>> m_colorButtons;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_selectedLabelsContainer;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QPushButton> m_confirmButton;
    QPointer<QPushButton> m_cancelButton;
};
