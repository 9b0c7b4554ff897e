#pragma once

#include <QLabel>

// A one-line text field whose text ends in "…" when it does not fit, as an NSTextField with the
// tail-truncating line break mode: the text stays whole, only its drawing is cut to the width.
namespace platform::ui {

class TailTruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The same with the cut in the middle ("长文件…名.txt"), as the tail-truncating one otherwise.
class MiddleTruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform::ui
