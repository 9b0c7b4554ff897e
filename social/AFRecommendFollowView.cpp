/*
 * Builds a titled panel with a scrolling column of people to follow and keeps one row widget per
 * entry of m_recommendations, matched by index. Construction and a change of author both start a
 * refresh, which draws users from m_random, hands them to a later main-queue step, and there picks
 * the ones to show and reloads the rows. m_refreshGeneration tells that step whether a newer
 * refresh has begun meanwhile. A click goes the other way: the row's index leads to the user, who
 * is marked before the row is redrawn and the delegate called.
 */
#include "social/AFRecommendFollowView.h"

#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "social/AFZadididImageView.h"
#include "social/AFZadididLabel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 70;
constexpr int kRowSpacing = 8;
constexpr int kAvatarSide = 40;
constexpr int kButtonWidth = 60;


// One row: avatar 10 from the left, name 10 after it (2 below the avatar's top), the info line 3
// below the name, the 60-wide follow button 10 from the right; all centred in the 70-high row.
class RecommendRow : public QWidget {
public:
    explicit RecommendRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("recommendRow"));
        setFixedHeight(kRowHeight);
        avatar = new AFZadididImageView(this);
        avatar->setCornerRadius(kAvatarSide / 2.0);
        avatar->setImage(AFZadididImageView::guestImage());
        name = AFZadididMakeLabel(platform::ui::boldSystemFont(13), platform::ui::labelColor(), this, QStringLiteral("nameLabel"));
        info = AFZadididMakeLabel(platform::ui::systemFont(11), platform::ui::secondaryLabelColor(), this, QStringLiteral("infoLabel"));
        follow = new QPushButton(QStringLiteral("关注"), this);
        follow->setObjectName(QStringLiteral("followButton"));
        follow->setFont(platform::ui::systemFont(12));
        follow->setCursor(Qt::PointingHandCursor);
        follow->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; border: 1px solid #c8c8cc; border-radius: 6px; padding: 2px 0; color: #1d1d1f; }"
            "QPushButton:pressed { background: #e8e8ed; }"
            "QPushButton:disabled { color: #a0a0a5; background: #f5f5f7; border-color: #dcdce0; }"));
    }

    void resizeEvent(QResizeEvent *) override
    {
        // In a 70-high row this is (70 - 40) / 2 = 15; the text lines hang from the same value, so
        // they move with the avatar.
        const int avatarTop = (height() - kAvatarSide) / 2;
        avatar->setGeometry(10, avatarTop, kAvatarSide, kAvatarSide);
        const int buttonHeight = follow->sizeHint().height();
        follow->setGeometry(width() - 10 - kButtonWidth, (height() - buttonHeight) / 2, kButtonWidth, buttonHeight);
        const int textLeft = 10 + kAvatarSide + 10;
        // The text ends 8 before the button. In a row 300 wide the button starts at 230 and the
        // text at 60, leaving 162; below 138 the difference turns negative and is held at 0.
        const int textWidth = std::max(0, follow->x() - 8 - textLeft);
        const int nameHeight = name->sizeHint().height();
        name->setGeometry(textLeft, avatarTop + 2, textWidth, nameHeight);
        info->setGeometry(textLeft, avatarTop + 2 + nameHeight + 3, textWidth, info->sizeHint().height());
    }

    AFZadididImageView *avatar = nullptr;
    QLabel *name = nullptr;
    QLabel *info = nullptr;
    QPushButton *follow = nullptr;
};

} // namespace

AFRecommendFollowView::AFRecommendFollowView(QWidget *parent, AFRecommendSelection::RandomSource random)
    : QWidget(parent), m_random(random ? std::move(random) : AFRecommendSelection::systemRandomSource())
{
    // The widgets must exist first, because a refresh moves and starts the loading indicator
    // straight away.
    setupUI();
    refreshRecommendations();
}

void AFRecommendFollowView::setupUI()
{
    auto *layer = platform::ui::Layer::of(this);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(8);
    // The rows' scroll area shows the panel's white through it.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);

    m_titleLabel = AFZadididMakeLabel(platform::ui::boldSystemFont(16), platform::ui::labelColor(), this, QStringLiteral("titleLabel"));
    m_titleLabel->setText(QStringLiteral("推荐关注"));

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_rowsView = new QWidget;
    m_rowsView->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsView);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(kRowSpacing);
    // The stretch stays the last layout item and takes up spare height, so a short list sits at
    // the top instead of spreading out.
    m_rowsLayout->addStretch(1);
    m_scrollView->setWidget(m_rowsView);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 15, 0, 0);
    outer->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(15, 0, 0, 0);
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch(1);
    outer->addLayout(titleRow);
    outer->addWidget(m_scrollView, 1);

    // Created after the scroll area and left out of the layouts, so it floats above the rows;
    // refreshRecommendations() places it by hand.
    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->hide();
}

void AFRecommendFollowView::setRandomSource(AFRecommendSelection::RandomSource random)
{
    // A null source falls back to the system one, so m_random can be called without a check. The
    // rows on screen stay as they are until the next refresh.
    m_random = random ? std::move(random) : AFRecommendSelection::systemRandomSource();
}

void AFRecommendFollowView::setCurrentContentAuthorId(const QString &authorId)
{
    // Stored before the refresh starts, since the deferred step reads the member and not a
    // captured copy.
    m_currentAuthorId = authorId;
    refreshRecommendations();
}

bool AFRecommendFollowView::isUserFollowed(const QString &) { return false; }

// Calls back before it returns, with a fresh draw from m_random; a null completion draws nothing.
void AFRecommendFollowView::fetchRecommendationsWithCompletion(const std::function<void(const AFRecommendUserList &)> &completion)
{
    if (completion)
        completion(AFRecommendSelection::sampleUsers(m_random));
}

void AFRecommendFollowView::refreshRecommendations()
{
    m_loadingIndicator->move((width() - m_loadingIndicator->width()) / 2, (height() - m_loadingIndicator->height()) / 2);
    m_loadingIndicator->show();
    m_loadingIndicator->startAnimation();
    // Two refreshes in one turn take, say, 1 and 2. The step of the first then finds 2 in the
    // member and leaves, so the rows are rebuilt once and m_refreshCount grows by one.
    const quint64 generation = ++m_refreshGeneration;
    fetchRecommendationsWithCompletion([this, generation](const AFRecommendUserList &users) {
        // The view may be destroyed before the queued step runs; the guarded pointer is then null
        // and the step ends without touching it.
        QPointer<AFRecommendFollowView> view(this);
        platform::runOnMain([view, generation, users] {
            if (!view || generation != view->m_refreshGeneration)
                return; // a newer refresh is on its way
            // An overtaken refresh returns before this point, so the indicator keeps turning until
            // the newest one delivers.
            view->m_loadingIndicator->stopAnimation();
            view->m_loadingIndicator->hide();
            const QString author = isUserFollowed(view->m_currentAuthorId) ? QString() : view->m_currentAuthorId;
            view->m_recommendations = AFRecommendSelection::recommendations(users, author);
            ++view->m_refreshCount;
            view->reloadData();
        });
    });
}

void AFRecommendFollowView::reloadData()
{
    // Existing rows are reused and only the difference is removed or added. Removal is from the
    // tail, so the index captured by each remaining row's click handler still matches its
    // position.
    while (m_rows.size() > m_recommendations.size())
        delete m_rows.takeLast();
    while (m_rows.size() < m_recommendations.size()) {
        auto *row = new RecommendRow(m_rowsView);
        const qint64 index = m_rows.size();
        connect(row->follow, &QPushButton::clicked, this, [this, index] { followButtonClicked(index); });
        // Inserting at the row's own index puts it after the earlier rows and ahead of the closing
        // stretch.
        m_rowsLayout->insertWidget(int(index), row);
        m_rows << row;
    }
    for (qint64 i = 0; i < m_rows.size(); ++i)
        reloadRow(i);
}

void AFRecommendFollowView::reloadRow(qint64 index)
{
    // Checked against both lists, because a row needs a widget to write to and a user to read
    // from.
    if (index < 0 || index >= m_rows.size() || index >= m_recommendations.size())
        return;
    auto *row = static_cast<RecommendRow *>(m_rows.at(index));
    const AFRecommendUser &user = *m_recommendations.at(index);
    row->name->setText(user.userName());
    row->info->setText(AFRecommendSelection::infoLine(user));
    row->follow->setText(user.isFollowed() ? QStringLiteral("已关注") : QStringLiteral("关注"));
    row->follow->setEnabled(!user.isFollowed());
}

void AFRecommendFollowView::followButtonClicked(qint64 row)
{
    // The method is public, so the index may come from a caller other than a row's button.
    if (row < 0 || row >= m_recommendations.size())
        return;
    const AFRecommendUserPtr user = m_recommendations.at(row);
    // The list holds pointers, so this changes the very user that reloadRow() reads next to switch
    // the button off.
    user->setIsFollowed(true);
    reloadRow(row);
    if (auto *delegate = m_delegate.get())
        delegate->recommendFollowViewDidFollowUser(this, user);
}
