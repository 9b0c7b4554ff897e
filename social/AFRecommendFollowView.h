#pragma once

#include "social/core/AFRecommendUser.h"
#include "ui/AFWeakDelegate.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class AFRecommendFollowView;
namespace platform::ui {
class ProgressIndicator;
}

// Told about follows; both methods optional (the defaults do nothing).
class AFRecommendFollowViewDelegate {
public:
    virtual ~AFRecommendFollowViewDelegate() = default;
    virtual void recommendFollowViewDidSelectUser(AFRecommendFollowView *, const AFRecommendUserPtr &) {}
    virtual void recommendFollowViewDidFollowUser(AFRecommendFollowView *, const AFRecommendUserPtr &) {}
};

// The "推荐关注" panel: up to ten of the twelve sample users, picked by AFRecommendSelection, one
// 70-high row each (guest avatar, name, "[作者] "/"[新人] " and the follower count, a follow
// button). A follow marks the user and redraws the row ("已关注", disabled) before the delegate is
// told, so the row shows the follow while the request runs. Nothing is stored or requested.
//
// Child object names: "titleLabel"; per row "recommendRow" with "nameLabel", "infoLabel" and
// "followButton".
class AFRecommendFollowView : public QWidget {
    Q_OBJECT
public:
    // Counts are drawn from `random` (the system source when none is given).
    explicit AFRecommendFollowView(QWidget *parent = nullptr,
                                   AFRecommendSelection::RandomSource random = AFRecommendSelection::RandomSource());

    AFRecommendFollowViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFRecommendFollowViewDelegate *delegate) { m_delegate.set(delegate); }
    void setRandomSource(AFRecommendSelection::RandomSource random);

    const QString &currentAuthorId() const { return m_currentAuthorId; }
    void setCurrentContentAuthorId(const QString &authorId);

    // Draws new users and rebuilds the rows on a later turn of the main queue.
    void refreshRecommendations();
    void fetchRecommendationsWithCompletion(const std::function<void(const AFRecommendUserList &)> &completion);
    static bool isUserFollowed(const QString &userId);

    const AFRecommendUserList &recommendations() const { return m_recommendations; }
    // How many refreshes have rebuilt the rows.
    int refreshCount() const { return m_refreshCount; }

    void followButtonClicked(qint64 row);

private:
    void setupUI();
    void reloadData();
    void reloadRow(qint64 row);

    AFWeakDelegate<AFRecommendFollowViewDelegate> m_delegate;
    AFRecommendSelection::RandomSource m_random;
    AFRecommendUserList m_recommendations;
    QString m_currentAuthorId;
    QLabel *m_titleLabel = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_rowsView = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    platform::ui::ProgressIndicator *m_loadingIndicator = nullptr;
    QList<QWidget *> m_rows;
    int m_refreshCount = 0;
    quint64 m_refreshGeneration = 0;
};
