#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QPushButton;

// A row of equally wide segments of which exactly one is selected (select-one tracking, rounded
// style). A click on a segment selects it and reports its index, also when it was already
// selected; setSelectedSegment only changes the display.
class AFShareDurationSegment : public QWidget {
    Q_OBJECT
public:
    AFShareDurationSegment(const QStringList &labels, int segmentWidth, QWidget *parent = nullptr);

    int selectedSegment() const;
    void setSelectedSegment(int index);
    int segmentCount() const;
    // The segment's button (object name "segment<N>"), for tests and accessibility.
    QPushButton *segment(int index) const;

    void setAction(std::function<void(int index)> action) { m_action = std::move(action); }

private:
    QButtonGroup *m_group = nullptr;
    std::function<void(int)> m_action;
};
