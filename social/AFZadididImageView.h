#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

// A picture view of the community cards and panel: the picture scaled to fit (up or down, or only
// down), clipped to rounded corners, with an optional border, and a click handler. It remembers the
// address it is waiting for, so that a load that ends after the view moved on to another address is
// dropped (loadImage).
class AFZadididImageView : public QWidget {
    Q_OBJECT
public:
    explicit AFZadididImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    void setCornerRadius(qreal radius);
    void setBorder(qreal width, const QColor &color);
    void setScalesUp(bool scalesUp);
    void setClickHandler(std::function<void()> handler) { m_clicked = std::move(handler); }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // The address the view waits for (empty: none).
    QString expectedAddress() const { return m_expectedAddress; }
    // Loads `address` through the image cache (http and https only; service hosts get the login
    // cookie, others none). When it ends and the view still expects that address, `apply` gets the
    // picture, or a null picture for a failed load.
    void loadImage(const QString &address, std::function<void(AFZadididImageView *view, const QImage &image)> apply);
    // Stops waiting: a load still running is then dropped.
    void forgetExpectedAddress() { m_expectedAddress.clear(); }

    // The stand-in for the system's guest-user picture and the green "available" dot.
    static QImage guestImage();
    static QImage availableBadgeImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor;
    bool m_scalesUp = true;
    int m_tag = 0;
    QString m_expectedAddress;
    std::function<void()> m_clicked;
};
