#pragma once

#include <QColor>
#include <QSizeF>
#include <QTableView>

// A table styled from the theme: tertiary background, 44-point rows, a light grid colour, a
// 1-point border and optional rounded corners, without grid lines or alternating rows until the
// setters turn them on. Grid lines are horizontal only, between rows.
class AFTableView : public QTableView {
    Q_OBJECT
public:
    enum class GridStyle { None, SolidHorizontal };

    explicit AFTableView(QWidget *parent = nullptr);
    static AFTableView *modernTableView(QWidget *parent = nullptr);

    void applyModernStyling();

    bool alternatingRowColors() const { return m_alternatingRowColors; }
    void setAlternatingRowColors(bool enabled);
    bool showsGridLines() const { return m_showsGridLines; }
    void setShowsGridLines(bool shows);
    // Points handed to the theme's radius scale; 0: square corners.
    qint64 borderRadius() const { return m_borderRadius; }
    void setBorderRadius(qint64 radius);

    GridStyle gridStyle() const { return m_gridStyle; }
    void setGridStyle(GridStyle style);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor &color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QSizeF intercellSpacing() const { return m_intercellSpacing; }
    void setIntercellSpacing(QSizeF spacing) { m_intercellSpacing = spacing; }
    qreal rowHeight() const;
    void setRowHeight(qreal height);

    // The cell style of the "modern" look, shared with AFUIComponentsDemo.
    static void applyModernStyle(QTableView *table);

private:
    bool m_alternatingRowColors = false;
    bool m_showsGridLines = false;
    qint64 m_borderRadius = 0;
    GridStyle m_gridStyle = GridStyle::None;
    QColor m_gridColor;
    QSizeF m_intercellSpacing{3, 2};
};
