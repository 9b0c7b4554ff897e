#pragma once

#include <QWidget>

// A themed card: card background, rounded corners (8 points unless borderRadius says otherwise),
// a 1-point light border and, with elevation, the level-3 shadow. The padding is kept for whoever
// fills the card; the card insets nothing itself. Changing a field after setupCard() does not
// restyle the card.
class AFCard : public QWidget {
    Q_OBJECT
public:
    explicit AFCard(QWidget *parent = nullptr);
    static AFCard *cardWithPadding(qint64 padding, bool elevation, QWidget *parent = nullptr);

    void setupCard();

    bool hasElevation() const { return m_hasElevation; }
    void setHasElevation(bool elevation) { m_hasElevation = elevation; }
    // 0: the default radius of 8 points.
    qint64 borderRadius() const { return m_borderRadius; }
    void setBorderRadius(qint64 radius) { m_borderRadius = radius; }
    qint64 padding() const { return m_padding; }
    void setPadding(qint64 padding) { m_padding = padding; }

private:
    bool m_hasElevation = false;
    qint64 m_borderRadius = 0;
    qint64 m_padding = 0;
};

// A 1-point line in the separator colour; its length comes from its container.
class AFSeparator : public QWidget {
    Q_OBJECT
public:
    explicit AFSeparator(QWidget *parent = nullptr);
    static AFSeparator *horizontalSeparator(QWidget *parent = nullptr);
    static AFSeparator *verticalSeparator(QWidget *parent = nullptr);

    void setupSeparator();
    bool isVertical() const { return m_isVertical; }
    void setIsVertical(bool vertical) { m_isVertical = vertical; }

private:
    bool m_isVertical = false;
};
