/*
 * Lays out a fixed-size window by hand, shows the state object in its controls and sends the
 * chosen score. A star click changes the state, and applyState then carries it to the description
 * and the Confirm button. Confirm leads to submitRatingToServer, which checks the user and the
 * item, marks the state as submitting and sends the request. The reply is handled on the main
 * thread: a failure ends in an alert, while success updates the item, runs the completion and
 * closes the window.
 */
#include "fileactions/AFFileRatingWindowController.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFFileActionDialogs.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "ui/AFStarRatingView.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QKeySequence>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcRatingWindow, "halvern.fileactions.rating")

namespace {

// Layout measures used by buildWindow. The rows above the buttons take 20 + 25 + 32 + 15 = 92 plus
// the heights of two labels, and the buttons start at 170, so the labels may take 78 together
// before they overlap the buttons.
constexpr int kRatingContentWidth = 400;
constexpr int kRatingContentHeight = 220;
constexpr int kRatingMargin = 20;
constexpr int kStarsTopGap = 25;
constexpr int kStarsWidth = 180;
constexpr int kStarsHeight = 32;
constexpr int kDescriptionTopGap = 15;
constexpr int kRatingButtonWidth = 70;
constexpr int kRatingButtonHeight = 30;
constexpr int kRatingButtonGap = 10;

// A one-line label whose text, when too long, is cut in the middle ("长文件…名.txt").
class MiddleTruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting. The text is shortened on each paint for the current width,
    // so text() still returns the full name.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(contentsRect(), int(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
    }
};

// Styles the label passed in and returns the same pointer, so the call can wrap a new expression;
// ownership stays with the label's parent.
QLabel *makeLabel(QLabel *label, const QString &name, qreal points, const QColor &colour)
{
    label->setObjectName(name);
    label->setFont(platform::ui::systemFont(points));
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Comes after setFont because the height is taken from the metrics of that font. buildWindow
    // reads this height back when it places the rows.
    label->setFixedHeight(label->fontMetrics().height() + 2);
    return label;
}

} // namespace

AFFileRatingWindowController::AFFileRatingWindowController(AFFileNodePtr fileNode, CompletionBlock completion)
    : m_fileNode(std::move(fileNode)), m_completionBlock(std::move(completion))
{
    buildWindow();
}

// Defined here because the header only forward-declares QWidget, and unique_ptr needs the complete
// type to delete the window. The controls go with it as its children.
AFFileRatingWindowController::~AFFileRatingWindowController() = default;

// Places the controls from top to bottom, each row starting from the geometry of the one above, so
// the order of the blocks matters. QRect::bottom() is top + height - 1, hence the + 1 before each
// gap is added.
void AFFileRatingWindowController::buildWindow()
{
    m_window = std::make_unique<QWidget>();
    QWidget *window = m_window.get();
    window->setObjectName(QStringLiteral("ratingWindow"));
    // CustomizeWindowHint drops the default title bar set, leaving the title and the close button
    // without minimise or maximise.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("文件评分"));
    window->setFixedSize(kRatingContentWidth, kRatingContentHeight);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, platform::ui::windowBackgroundColor());
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    // A null item and an item without a name both show the placeholder.
    const QString name = m_fileNode && !m_fileNode->fileName().isEmpty() ? m_fileNode->fileName() : QStringLiteral("未知文件");
    m_fileNameLabel = makeLabel(new MiddleTruncatingLabel(name, window), QStringLiteral("ratingFileNameLabel"), 14,
                                platform::ui::secondaryLabelColor());
    m_fileNameLabel->setGeometry(kRatingMargin, kRatingMargin, kRatingContentWidth - 2 * kRatingMargin, m_fileNameLabel->height());

    auto *stars = new AFStarRatingView(platform::ui::Rect(0, 0, 160, 32), 5, window);
    stars->setObjectName(QStringLiteral("ratingStarView"));
    stars->setStarSize(28);
    stars->setStarSpacing(6);
    stars->setInteractive(true);
    // Made at 160 wide, placed at 180: the row centres its stars in whatever width it has. Its
    // place is a remembered frame (bottom-left origin), so it is set as one.
    const QRect starsPlace((kRatingContentWidth - kStarsWidth) / 2, m_fileNameLabel->geometry().bottom() + 1 + kStarsTopGap,
                           kStarsWidth, kStarsHeight);
    platform::ui::setFrame(stars, platform::ui::fromQtGeometry(starsPlace, kRatingContentHeight));
    QPointer<AFFileRatingWindowController> weakSelf(this);
    stars->setRatingChangedBlock([weakSelf](qint64 rating) {
        if (weakSelf)
            weakSelf->starRatingChanged(rating);
    });
    m_ratingView = stars;

    m_ratingDescriptionLabel = makeLabel(new QLabel(AFFileRatingState::descriptionForRating(0), window),
                                         QStringLiteral("ratingDescriptionLabel"), 12, platform::ui::tertiaryLabelColor());
    m_ratingDescriptionLabel->setGeometry(kRatingMargin, stars->geometry().bottom() + 1 + kDescriptionTopGap,
                                          kRatingContentWidth - 2 * kRatingMargin, m_ratingDescriptionLabel->height());

    // Buttons are placed from the bottom right corner: top 220 - 20 - 30 = 170, Confirm at x = 400
    // - 20 - 70 = 310 and Cancel at 310 - 10 - 70 = 230.
    const int buttonTop = kRatingContentHeight - kRatingMargin - kRatingButtonHeight;
    const QSize buttonSize(kRatingButtonWidth, kRatingButtonHeight);
    m_confirmButton = AFFileActionDialogs::makeButton(QStringLiteral("确定"), QStringLiteral("ratingConfirmButton"), buttonSize, window);
    m_confirmButton->move(kRatingContentWidth - kRatingMargin - kRatingButtonWidth, buttonTop);
    m_confirmButton->setDefault(true);
    m_confirmButton->setAutoDefault(true);
    m_cancelButton = AFFileActionDialogs::makeButton(QStringLiteral("取消"), QStringLiteral("ratingCancelButton"), buttonSize, window);
    m_cancelButton->move(m_confirmButton->x() - kRatingButtonGap - kRatingButtonWidth, buttonTop);
    // A plain QWidget does not close on Escape as a QDialog does, so the key is bound to Cancel.
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirmButtonClicked(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });

    // Must follow the creation of the description label and the Confirm button, which applyState
    // uses without a null check. With the score still 0, it turns Confirm off.
    applyState();
    platform::ui::centerWindow(window);
}

// The one place where the state reaches the controls. Call it after every change to m_state, or
// the button and the description keep showing the old state.
void AFFileRatingWindowController::applyState()
{
    updateRatingDescription();
    m_confirmButton->setEnabled(m_state.isConfirmEnabled());
    m_confirmButton->setText(m_state.confirmTitle());
}

void AFFileRatingWindowController::updateRatingDescription()
{
    m_ratingDescriptionLabel->setText(m_state.descriptionText());
}

void AFFileRatingWindowController::starRatingChanged(qint64 rating)
{
    m_state.starRatingChanged(rating);
    applyState();
}

void AFFileRatingWindowController::showRatingWindow()
{
    // A missing item counts as unrated, and the window then opens with whatever score the state
    // already holds.
    const qint64 stored = m_fileNode ? m_fileNode->rating() : 0;
    if (stored > 0) {
        m_ratingView->setRating(stored);
        // The state takes the item's own value instead of reading it back from the star row, so a
        // stored 7 is kept as 7.
        m_state.preselect(stored);
        applyState();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AFFileRatingWindowController::confirmButtonClicked()
{
    // Confirm is disabled at 0, so the closing branch serves direct calls of this public method;
    // nothing is sent then.
    if (m_state.currentRating() > 0)
        submitRatingToServer(m_state.currentRating());
    else
        m_window->close();
}

void AFFileRatingWindowController::cancelButtonClicked()
{
    // Closing only hides the window, since WA_DeleteOnClose is not set. Setting it would delete
    // the widget that m_window still owns.
    m_window->close();
}

void AFFileRatingWindowController::submitRatingToServer(qint64 rating)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    const QString fileID = m_fileNode ? m_fileNode->fileID() : QString();
    // Signed in means that a user exists and has a non-empty identifier. A refusal returns before
    // the state changes, so Confirm stays usable.
    if (const auto refusal = AFFileRatingState::presendRefusal(user && !user->userIDString().isEmpty(), fileID)) {
        qCWarning(lcRatingWindow).noquote()
            << (fileID.isEmpty() && user ? QStringLiteral("文件ID无效，无法提交评分") : QStringLiteral("用户未登录，无法提交评分"));
        showErrorAlert(*refusal);
        return;
    }
    qCInfo(lcRatingWindow).noquote() << QStringLiteral("提交文件评分: fileID=%1, score=%2").arg(fileID).arg(rating);
    // Set before the request goes out, so that Confirm is already off while it runs and the reset
    // in the reply comes afterwards.
    m_state.setSubmitting(true);
    applyState();
    // The reply holds the item and the completion itself: closing the window does not stop the
    // rating from reaching the record and the opener.
    QPointer<AFFileRatingWindowController> weakSelf(this);
    const AFFileNodePtr node = m_fileNode;
    const CompletionBlock completion = m_completionBlock;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/files/score")), QStringLiteral("POST"),
        AFFileRatingState::requestHeaders(), AFFileRatingState::requestBody(fileID, rating),
        [weakSelf, node, completion, rating](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The arguments are references, so the reply is judged here and the block passed to
            // the main thread captures the finished text instead.
            const std::optional<QString> failure = AFFileRatingState::replyFailure(data, error);
            platform::runOnMain([weakSelf, node, completion, rating, failure] {
                // Leaves the submitting state for either outcome and before any alert, so after a
                // failure Confirm is on again with the score kept.
                if (weakSelf) {
                    weakSelf->m_state.setSubmitting(false);
                    weakSelf->applyState();
                }
                if (failure) {
                    qCWarning(lcRatingWindow).noquote() << QStringLiteral("评分提交失败: %1").arg(*failure);
                    if (weakSelf)
                        weakSelf->showErrorAlert(*failure);
                    return;
                }
                qCInfo(lcRatingWindow).noquote() << QStringLiteral("文件评分成功: %1星").arg(rating);
                // The item is updated before the completion runs, so an opener that reads the item
                // there finds the new rating.
                if (node)
                    node->setRating(rating);
                if (completion)
                    completion(rating);
                // Checked again because the completion is the opener's code and may have destroyed
                // this controller.
                if (weakSelf)
                    weakSelf->m_window->close();
            });
        });
}

// Shared by refusals before sending and failures after it, so both appear under the same title.
void AFFileRatingWindowController::showErrorAlert(const QString &message)
{
    AFFileActionDialogs::runAlert(QStringLiteral("评分失败"), message);
}
