#pragma once

// A self-contained list of a folder's episodes: one 40-point row per video with its file name
// (white, the current episode's in blue), and a message when a row is picked. The current
// episode is marked only through selectFileNode (compared by identity); a pick does not move the
// mark.
#include <QWidget>

#include <memory>

class AFFileNode;
class AFEpisodeListView;
class QListWidget;

class AFEpisodeListViewDelegate {
public:
    virtual ~AFEpisodeListViewDelegate() = default;
    virtual void episodeListViewDidSelectFileNode(AFEpisodeListView *, const std::shared_ptr<AFFileNode> &) {}
};

class AFEpisodeListView : public QWidget {
public:
    explicit AFEpisodeListView(const QRect &frame, QWidget *parent = nullptr);

    void setDelegate(const std::weak_ptr<AFEpisodeListViewDelegate> &delegate) { m_delegate = delegate; }
    void updateWithFileNodes(const QList<std::shared_ptr<AFFileNode>> &fileNodes);
    void selectFileNode(const std::shared_ptr<AFFileNode> &fileNode);

    QList<std::shared_ptr<AFFileNode>> fileNodes() const { return m_fileNodes; }
    std::shared_ptr<AFFileNode> selectedFileNode() const { return m_selectedFileNode; }
    QListWidget *tableView() const { return m_table; }
    // The row's text as drawn: the file name, ending in an ellipsis when wider than the row.
    QString displayedText(int row) const;
    // Whether the row is drawn in blue (its node is the selected one).
    bool isMarked(int row) const;

    static constexpr int kRowHeight = 40;

private:
    void selectionChanged();

    std::weak_ptr<AFEpisodeListViewDelegate> m_delegate;
    QListWidget *m_table;
    QList<std::shared_ptr<AFFileNode>> m_fileNodes;
    std::shared_ptr<AFFileNode> m_selectedFileNode;
    int m_columnWidth;
};
