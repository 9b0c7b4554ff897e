#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {
class NotificationCenter;
}

class QButtonGroup;
class QLabel;
class QPushButton;

// The advanced settings window ("高级功能"): how many files one page of the drive's list shows.
// The segment shown is the stored size as it was when the controller was made. "确定" (or Return)
// stores the chosen size through AFDataCenter, posts AFFilesPerPageDidChangeNotification and
// closes; "取消", Escape and the title bar's close button store and post nothing.
class AFAdvancedSettingsWindowController : public QObject {
    Q_OBJECT
public:
    // Posts on `center`, the default centre when none is given.
    explicit AFAdvancedSettingsWindowController(QObject *parent = nullptr, platform::NotificationCenter *center = nullptr);
    ~AFAdvancedSettingsWindowController() override;

    QWidget *window() const { return m_window; }
    // Centres the window and brings it to the front; neither activates the application nor reads
    // the stored size again.
    void showWindow();

    // The selected segment, -1 when none is.
    int selectedSegment() const;
    void setSelectedSegment(int segment);

    void pageSizeChanged(QObject *sender = nullptr);
    void confirmAction(QObject *sender = nullptr);
    void cancelAction(QObject *sender = nullptr);

private:
    void setupUI();

    platform::NotificationCenter &m_center;
    QPointer<QWidget> m_window;
    QLabel *m_pageSizeLabel = nullptr;
    QWidget *m_pageSizeControl = nullptr;
    QButtonGroup *m_segments = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
