#pragma once

#include "fileactions/AFFileRatingState.h"
#include "model/AFFileNode.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AFStarRatingView;
class QLabel;
class QPushButton;
class QWidget;

// The window that gives one drive item a score of one to five stars and sends it to the service
// ("/files/score"). The completion runs once, after the service accepted the score, and also when
// the window was closed while the request ran; the item's rating changes only on success. Every
// failure shows the alert "评分失败" and leaves the window open with the score kept.
//
// Controls are found by their object names ("ratingFileNameLabel", "ratingStarView",
// "ratingDescriptionLabel", "ratingConfirmButton", "ratingCancelButton").
class AFFileRatingWindowController : public QObject {
    Q_OBJECT
public:
    using CompletionBlock = std::function<void(qint64 rating)>;

    // Builds the window (not shown) with no score chosen.
    AFFileRatingWindowController(AFFileNodePtr fileNode, CompletionBlock completion);
    ~AFFileRatingWindowController() override;

    QWidget *window() const { return m_window.get(); }
    AFFileNodePtr fileNode() const { return m_fileNode; }
    qint64 currentRating() const { return m_state.currentRating(); }

    // Pre-selects the item's stored score, brings the window to the front and activates it.
    void showRatingWindow();
    void confirmButtonClicked();
    void cancelButtonClicked();
    void submitRatingToServer(qint64 rating);
    void showErrorAlert(const QString &message);
    void updateRatingDescription();

private:
    void buildWindow();
    void starRatingChanged(qint64 rating);
    void applyState();

    AFFileNodePtr m_fileNode;
    CompletionBlock m_completionBlock;
    AFFileRatingState m_state;
    std::unique_ptr<QWidget> m_window;
    QPointer<QLabel> m_fileNameLabel;
    QPointer<AFStarRatingView> m_ratingView;
    QPointer<QLabel> m_ratingDescriptionLabel;
    QPointer<QPushButton> m_confirmButton;
    QPointer<QPushButton> m_cancelButton;
};
