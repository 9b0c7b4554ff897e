#pragma once

#include "platform/ui/table_header.h"

#include <QPointer>

#include <functional>

#include <QCheckBox>

// A table-header cell that is only a select-all checkbox: 18 x 18, centred in the cell (one point
// left of centre), no title and no header background. The checkbox joins the header on the first
// draw and is placed again on every draw. The callback hears of user clicks only.
class AFCheckboxHeaderCell : public platform::ui::HeaderCell {
    Q_OBJECT
public:
    // The platform's control states.
    static constexpr qint64 StateOff = 0;
    static constexpr qint64 StateOn = 1;
    static constexpr qint64 StateMixed = -1;

    using CheckboxChangedBlock = std::function<void(bool checked)>;

    explicit AFCheckboxHeaderCell(QObject *parent = nullptr);
    ~AFCheckboxHeaderCell() override;

    QCheckBox *checkbox() const { return m_checkbox; }
    CheckboxChangedBlock checkboxChangedBlock() const { return m_checkboxChangedBlock; }
    void setCheckboxChangedBlock(CheckboxChangedBlock block) { m_checkboxChangedBlock = std::move(block); }

    void drawWithFrame(const platform::ui::Rect &cellFrame, QWidget *controlView, QPainter &painter) override;
    // Sets the checkbox's state (off, on, mixed) without calling the callback.
    void updateCheckboxState(qint64 state);

private:
    void checkboxClicked();

    QPointer<QCheckBox> m_checkbox;
    CheckboxChangedBlock m_checkboxChangedBlock;
};
