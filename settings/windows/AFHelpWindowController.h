#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class AFFeedbackListViewController;
class AFHelpPageViewController;
class AFHelpViewController;

// The help and feedback window ("帮助与反馈"). Whether it has the history tab is decided once, when
// the controller is made: a signed-in user's feedback count above 0 gives the tabs "找客服" and
// "反馈历史", anything else the help page alone. Later showWindow() calls only centre the window
// and bring it to the front.
//
//   made ──no user──────────────────────────> help page alone
//     └──count request ("加载中...") ──reply──> two tabs (count > 0) or help page alone
class AFHelpWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFHelpWindowController(QObject *parent = nullptr);
    ~AFHelpWindowController() override;

    QWidget *window() const { return m_window; }
    AFHelpPageViewController *pageViewController() const;
    AFHelpViewController *helpViewController() const;
    AFFeedbackListViewController *feedbackListViewController() const;

    void showWindow(QObject *sender = nullptr);
    void showHelpPageWithHistory(bool withHistory);

private:
    void setupWindow();
    void loadFeedbackCount();

    QPointer<QWidget> m_window;
    QPointer<AFHelpPageViewController> m_pageViewController;
    QPointer<AFHelpViewController> m_helpViewController;
    QPointer<AFFeedbackListViewController> m_feedbackListViewController;
};
