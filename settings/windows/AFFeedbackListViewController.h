#pragma once

#include "ui/AFPageViewController.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QPointer>
#include <QProgressBar>

// The feedback history page ("反馈历史"): the service's page of the user's own feedback posts in a
// web view, requested with the login cookies in one Cookie header (only to the service's own
// hosts over https, never on after a redirect elsewhere), a 2-point progress bar over its top,
// and a local message page when the page cannot be shown. Reloads on "RefreshFeedbackList".
class AFFeedbackListViewController : public AFPageViewController {
    Q_OBJECT
public:
    explicit AFFeedbackListViewController(QObject *parent = nullptr);
    ~AFFeedbackListViewController() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    AFHostedWebView *webView() const { return m_webView; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }

    void loadFeedbackPage();
    void showEmptyMessage(const QString &message);
    // The history page's address: "/mapp/?c=feedback&m=my_feedback" on the feedback host.
    static QUrl feedbackPageURL();

protected:
    void loadView(QWidget *view) override;

private:
    void setupWebView(QWidget *root);
    void setupProgressIndicator(QWidget *root);
    void setProgress(double value, bool visible);
    void navigationFailed(const QString &log, const QString &description);

    QString m_title;
    QPointer<AFHostedWebView> m_webView;
    QPointer<QProgressBar> m_progressIndicator;
    quint64 m_observer = 0;
};
