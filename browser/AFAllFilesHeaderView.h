#pragma once

#include <QPointer>
#include <QVariantList>
#include <QWidget>

class QLabel;

// The drive's storage header at the top of the file sidebar: the title "全部文件", the space text
// "已用<used>/<total>" and a bar that shows the used fraction, split into coloured parts by file
// kind. A click selects it and tells the owner.
//
// Children by object name: "titleLabel", "spaceLabel", "progressBar" and, inside the bar, one
// "segment" view per drawn part and "remainder" for the unused rest.
class AFAllFilesHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit AFAllFilesHeaderView(QWidget *parent = nullptr);

    void updateSpaceUsage(const QString &used, const QString &total);
    QString usedSpace() const { return m_usedSpace; }
    QString totalSpace() const { return m_totalSpace; }
    // The used fraction that the next updateProgressBarWithSegments() draws.
    void setSpaceUsageRatio(double ratio) { m_ratio = ratio; }
    double spaceUsageRatio() const { return m_ratio; }
    // Draws the parts whose "ratio" is above 0.0001, each "color" filled and as wide as the bar ×
    // its ratio × the used fraction, left to right, and a light grey rest while the fraction is
    // below 1.
    void updateProgressBarWithSegments(const QVariantList &segments);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSegments();

    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_spaceLabel;
    QPointer<QWidget> m_progressBar;
    QString m_usedSpace;
    QString m_totalSpace;
    double m_ratio = 0;
    QVariantList m_segments;
    bool m_selected = false;
};
