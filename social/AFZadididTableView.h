#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class AFZadididTableView;

// What the table asks of its owner. Heights are asked for every row at every reload and resize,
// never cached; views only for the rows in view.
class AFZadididTableDataSource {
public:
    virtual ~AFZadididTableDataSource() = default;
    virtual qint64 numberOfRows(AFZadididTableView *table) = 0;
    virtual double heightOfRow(AFZadididTableView *table, qint64 row) = 0;
    // The view of a row, made or taken from makeReusableView(identifier); null for no view.
    virtual QWidget *viewForRow(AFZadididTableView *table, qint64 row) = 0;
};

// A one-column list of row views of varying height with a gap between rows. Only the rows in view
// have views; a view that leaves the view goes back to a pool under its reuse identifier (the
// widget's object name) and is handed out again by makeReusableView.
class AFZadididTableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kRowSpacing = 10;

    explicit AFZadididTableView(QWidget *parent = nullptr);
    ~AFZadididTableView() override;

    void setDataSource(AFZadididTableDataSource *dataSource) { m_dataSource = dataSource; }
    void reloadData();
    void scrollRowToVisible(qint64 row);

    // A pooled view with this reuse identifier (its object name), or null.
    QWidget *makeReusableView(const QString &identifier);

    qint64 numberOfRows() const { return m_tops.size(); }
    double rowWidth() const;
    QRectF rectOfRow(qint64 row) const;
    QList<qint64> visibleRows() const;
    QWidget *viewAtRow(qint64 row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void computeRows();
    void layoutVisibleRows(bool rebuildAll);
    void recycle(QWidget *view);

    AFZadididTableDataSource *m_dataSource = nullptr;
    QList<double> m_tops;
    QList<double> m_heights;
    double m_contentHeight = 0;
    std::map<qint64, QWidget *> m_visibleViews;
    std::vector<QWidget *> m_pool;
};
