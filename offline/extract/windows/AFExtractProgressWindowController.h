#pragma once

#include "offline/extract/AFCloudExtractPresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AFExtractClock;
class AFExtractTimer;
class QLabel;
class QPushButton;


// The small window of one archive's extraction: its name, a bar with the percentage, a status
// line, "取消" and "后台解压". It never asks the service itself: while it polls it posts
// AFExtractStatusCheckNeeded every second and the manager feeds the answers back.
//
//   created ─show→ polling ─┬ completeWithSuccess → completed (callback once)
//                           ├ "后台解压" / close button → background (still polling)
//                           └ "取消" / Escape → cancelled (no polling; the cancel handler is told,
//                                                          the callback is not called)
class AFExtractProgressWindowController : public QObject,
                                          public AFExtractProgressWindow,
                                          public std::enable_shared_from_this<AFExtractProgressWindowController> {
    Q_OBJECT
public:
    AFExtractProgressWindowController(const QString &fileName, const QString &pickCode,
                                      std::shared_ptr<AFExtractClock> clock = {});
    ~AFExtractProgressWindowController() override;

    void showWindowWithCompletion(std::function<void(bool success)> completion) override;
    void updateProgress(qint64 progress) override;
    void updateStatus(const QString &status) override;
    void completeWithSuccess(bool success) override;
    void showAgain() override;

    void laterAction();
    void cancelAction();
    void startStatusCheck();
    void checkExtractStatus();

    QString fileName() const { return m_fileName; }
    QString pickCode() const { return m_pickCode; }
    qint64 progress() const { return m_progress; }
    bool isPolling() const;
    QWidget *window() const { return m_window; }

    // The fill's share of the track for a progress figure: n/100 held within 1 % and 100 %.
    static double fillFraction(qint64 progress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void stopPolling();
    void layoutFill(double fraction);

    QString m_fileName;
    QString m_pickCode;
    qint64 m_progress = 0;
    std::shared_ptr<AFExtractClock> m_clock;
    std::shared_ptr<AFExtractTimer> m_statusCheckTimer;
    std::function<void(bool)> m_completionBlock;
    QPointer<QWidget> m_window;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_percentLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_track = nullptr;
    QWidget *m_fill = nullptr;
    QPushButton *m_laterButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
