#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QWidget>

#include <memory>

class AFMusicListView;
class QTableWidget;

// Told which file the user picked in an AFMusicListView; every callback is optional.
class AFMusicListViewDelegate {
public:
    virtual ~AFMusicListViewDelegate() = default;
    virtual void musicListViewDidSelectFileInfo(AFMusicListView *, const AFFileInfoPtr & /*fileInfo*/) {}
    // Part of the interface only: the list never sends it.
    virtual void musicListViewDidClickClose(AFMusicListView *) {}
};

// A small dark panel listing audio files by name, one 40-point row each, with the current file in
// bold blue. Files are compared by identity: two records with the same contents are two files.
// The mark follows selectFileInfo only; picking a row tells the delegate and nothing else.
class AFMusicListView : public QWidget {
    Q_OBJECT
public:
    explicit AFMusicListView(const QRect &frame, QWidget *parent = nullptr);
    ~AFMusicListView() override;

    std::shared_ptr<AFMusicListViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<AFMusicListViewDelegate> &delegate) { m_delegate = delegate; }

    QList<AFFileInfoPtr> musicFiles() const { return m_musicFiles; }
    AFFileInfoPtr selectedFileInfo() const { return m_selectedFileInfo; }

    // Replaces the files and reloads the table.
    void updateWithMusicFiles(const QList<AFFileInfoPtr> &files);
    // Marks the file as current; selects and scrolls to its row when it is one of the files (by
    // identity). The table is reloaded either way.
    void selectFileInfo(const AFFileInfoPtr &fileInfo);

    QTableWidget *tableView() const { return m_tableView; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reloadData();
    void tableViewSelectionDidChange();

    std::weak_ptr<AFMusicListViewDelegate> m_delegate;
    QTableWidget *m_tableView = nullptr;
    QList<AFFileInfoPtr> m_musicFiles;
    AFFileInfoPtr m_selectedFileInfo;
    bool m_isUpdatingSelection = false;
};
