#pragma once

#include "ui/AFPageViewController.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QVariantMap>

class QScrollArea;
class QWidget;
struct AFSocialActivity;

// The games page of the social page: two activity cards with the user's remaining daily actions
// (asked of the activities host when the view loads, only while someone is signed in) and a
// "立即体验" button that says the feature is still being built, over a grid of four mini-games
// that only shows them.
//
// Object names: the cards and their info labels by the activities' identifiers (AFSocialActivity),
// "experienceButton" in each card; the grid "gamesGrid" with one "GameItem" per game holding
// "gameImageView", "gameTitleLabel" and "gameDescriptionLabel".
class AFSocialGamesViewController : public AFPageViewController {
    Q_OBJECT
public:
    explicit AFSocialGamesViewController(QObject *parent = nullptr);

    const QList<QVariantMap> &games() const { return m_games; }
    QWidget *headerView() const { return m_headerView; }

    void loadGamesData();
    void refreshData();
    void loadFirstActivityInfo();
    void loadSecondActivityInfo();
    void updateFirstActivityUI(const QJsonObject &data);
    void updateSecondActivityUI(const QJsonObject &data);
    void openFirstActivity();
    void openSecondActivity();
    void showFirstActivityWindow();
    void showSecondActivityWindow();

    // The fixed list of mini-games: "name", "icon" and "description" of each.
    static QList<QVariantMap> fixedGames();

protected:
    void loadView(QWidget *view) override;

private:
    void setupUI(QWidget *root);
    void setupHeaderView(QWidget *root);
    QWidget *createGameCard(const AFSocialActivity &activity, void (AFSocialGamesViewController::*action)());
    void loadActivityInfo(const AFSocialActivity &activity);
    void updateActivityUI(const AFSocialActivity &activity, const QJsonObject &data);
    void showActivityWindow(const AFSocialActivity &activity);
    void layoutGrid();
    QWidget *makeGameItem(const QVariantMap &game);

    QPointer<QWidget> m_headerView;
    QPointer<QScrollArea> m_gridScrollView;
    QPointer<QWidget> m_gridContent;
    QList<QVariantMap> m_games;
};
