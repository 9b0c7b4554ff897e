#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

// Panes side by side (or stacked) with a divider that the user cannot drag, as a split view whose
// delegate pins its dividers. The window gives every change of its size to the pane with the
// lowest holding priority (the last one of them on a tie); a pane with a fixed width (minimum
// equal to maximum) keeps it. A divider is moved only by setPosition(), and a delegate can bound
// where it may go.
namespace platform::ui {

class SplitView : public QWidget {
    Q_OBJECT
public:
    enum class DividerStyle { Thin, Thick };

    // Bounds for a divider asked for by setPosition(); the proposed coordinate comes back
    // unchanged when the hook is empty.
    struct Delegate {
        std::function<double(SplitView *, double proposed, int dividerIndex)> constrainMinCoordinate;
        std::function<double(SplitView *, double proposed, int dividerIndex)> constrainMaxCoordinate;
        // Called after the panes were laid out again.
        std::function<void(SplitView *)> didResizeSubviews;
    };

    explicit SplitView(QWidget *parent = nullptr);

    // True (the default): panes side by side, dividers upright.
    void setVertical(bool vertical);
    bool isVertical() const { return m_vertical; }
    void setDividerStyle(DividerStyle style);
    int dividerThickness() const;
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    void addArrangedSubview(QWidget *pane);
    QList<QWidget *> arrangedSubviews() const;

    // 250 when never set, as for a split view's panes.
    void setHoldingPriority(float priority, int paneIndex);
    float holdingPriority(int paneIndex) const;

    // Puts divider `dividerIndex` at `position` points from the leading (top) edge, within the
    // delegate's bounds and the panes' own minimum and maximum sizes.
    void setPosition(double position, int dividerIndex);
    // The divider's leading coordinate.
    double positionOfDivider(int dividerIndex) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    struct Pane {
        QPointer<QWidget> view;
        float holdingPriority = 250;
        int extent = -1; // along the split axis; -1 until first laid out
    };
    int length() const;
    int minimumExtent(const QWidget *view) const;
    int maximumExtent(const QWidget *view) const;
    void distribute(int available);
    void applyGeometry();

    bool m_vertical = true;
    DividerStyle m_style = DividerStyle::Thin;
    Delegate m_delegate;
    QList<Pane> m_panes;
};

} // namespace platform::ui
