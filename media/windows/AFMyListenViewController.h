#pragma once

#include "media/windows/AFListenPaging.h"
#include "platform/error.h"
#include "ui/AFPageViewController.h"

#include <QList>
#include <QPointer>
#include <QVariant>

class AFListenGridView;
class QLabel;
class QPushButton;

namespace platform::ui {
class ProgressIndicator;
}

// Posted on the default notification centre when a card of the paged listen page is chosen; the
// object is the page, the user information {"id", "title", "pick_code", "files_count", "cover_url",
// "cover_sha1"}.
inline const QString MyListenAudioSelectedNotification = QStringLiteral("MyListenAudioSelectedNotification");

// The older, paged "我听" page: four category buttons over a grid of 240 × 280 cards; each category
// is fetched in pages of 15 that accumulate, the next page asked when the third-last card is made.
// A reply is kept for the category it was asked for and shown only while that category is chosen.
// Nothing in the application creates it.
class AFMyListenViewController : public AFPageViewController {
    Q_OBJECT
public:
    explicit AFMyListenViewController(const QVariant &userInfo, QObject *parent = nullptr);

    QVariant userInfo() const { return m_userInfo; }
    QString currentCategory() const { return AFListenPaging::category(m_current).key; }
    const AFListenPaging &paging() const { return m_paging; }
    const QList<AFAudioListenItemPtr> &currentDisplayItems() const { return m_currentDisplayItems; }

    void categoryButtonClicked(int tag);
    void showCategory(int index);
    void loadCategoryData(int index);
    void loadMoreIfNeeded();
    void showEmptyState(const QString &text);
    void selectItemAtIndex(qint64 index);
    // The notification's user information for a record.
    static QVariantMap selectionUserInfo(const AFAudioListenItem &item);

protected:
    void loadView(QWidget *view) override;

private:
    void handlePage(int index, const std::optional<QByteArray> &data, const platform::OptionalError &error);
    void displayCategory(int index);
    QWidget *makeCard(QWidget *parent);
    void fillCard(QWidget *card, qint64 index);

    QVariant m_userInfo;
    AFListenPaging m_paging;
    int m_current = 0;
    QList<AFAudioListenItemPtr> m_currentDisplayItems;
    QList<QPointer<QPushButton>> m_buttons;
    QPointer<QPushButton> m_selectedButton;
    QPointer<AFListenGridView> m_collectionView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<QLabel> m_emptyLabel;
    int m_pending = 0; // pages on their way, for the spinner
};
