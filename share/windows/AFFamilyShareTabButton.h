#pragma once

#include <QPointer>
#include <QPushButton>

// One tab of the family share page: a borderless title, blue and underlined while chosen.
class AFFamilyShareTabButton : public QPushButton {
    Q_OBJECT
public:
    explicit AFFamilyShareTabButton(const QString &title, QWidget *parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    // The tab's index in the tab row.
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBottomLine();

    bool m_isSelected = false;
    int m_tag = 0;
    int m_titleWidth = 0; // measured once, in the button's font
    QPointer<QWidget> m_bottomLine;
};
