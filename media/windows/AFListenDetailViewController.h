#pragma once

#include "media/AFAudioInfo.h"
#include "media/windows/AFListenDetailRules.h"
#include "platform/error.h"
#include "platform/ui/table_view.h"
#include "ui/AFPageViewController.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

class QLabel;
class QPushButton;

// Posted on the default notification centre by the detail page's "返回", with the page as the
// object and no user information; whoever showed the page takes it away.
inline const QString ListenDetailBackNotification = QStringLiteral("ListenDetailBackNotification");

// The detail page of one listen list: "返回", the list's title, its file count and "播放全部" over
// a table of its files. The list is fetched when the view is first asked for, trying up to three
// requests in turn (AFListenDetailRules); a row's "播放" or its selection plays the table's audio
// files through the shared audio engine, from that row's file, without opening a player window.
class AFListenDetailViewController : public AFPageViewController, private platform::ui::TableViewDataSource {
    Q_OBJECT
public:
    explicit AFListenDetailViewController(const QVariantMap &audioInfo, QObject *parent = nullptr);
    ~AFListenDetailViewController() override;

    const QVariantMap &audioInfo() const { return m_audioInfo; }
    const QList<AFAudioInfoPtr> &audioFiles() const { return m_audioFiles; }

    void playAudioAtIndex(qint64 row);
    void playAllButtonClicked();
    void backButtonClicked();

protected:
    void loadView(QWidget *view) override;

private:
    void loadAudioFiles();
    void sendStep(AFListenDetailRules::Step step);
    void handleStepReply(AFListenDetailRules::Step step, const std::optional<QByteArray> &data,
                         const platform::OptionalError &error);
    void processFilesResponse(const QJsonObject &reply, const QString &source);

    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override;
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row) override;
    double heightOfRow(platform::ui::TableView *, qint64) override { return 60; }

    QVariantMap m_audioInfo;
    QList<AFAudioInfoPtr> m_audioFiles;
    QString m_listID;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_countLabel;
    QPointer<QPushButton> m_playAllButton;
    QPointer<QPushButton> m_backButton;
    QPointer<platform::ui::TableView> m_tableView;
};
