/*
 * Draws one folder row and turns its mouse presses into select and open calls. A press gets a
 * click count in mousePressEvent, goes through mouseDown and reaches the owner's handlers; the
 * press time, position and count kept between events tie one press to the next. The look is stored
 * by setLook and painted later by paintEvent, while the label is a child widget with its own text
 * colour.
 */
#include "offline/windows/AFClickableRowView.h"

#include "platform/ui/colors.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleHints>

Q_LOGGING_CATEGORY(lcClickableRow, "halvern.offline.windows.destination")

namespace {

QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }

} // namespace

AFClickableRowView::AFClickableRowView(QWidget *parent) : QWidget(parent)
{
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("rowLabel"));
    m_label->setFont(platform::ui::systemFont(13));
    // Presses on the text fall through to the row, which does the click counting.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAutoFillBackground(false);
    setLook(Look::Plain);
}

void AFClickableRowView::mouseDown(int clickCount)
{
    m_clickCount = clickCount;
    if (m_clickHandler && m_folder) {
        m_clickHandler(m_rowIndex, m_folder);
        // The click handler has already run for this press, so a row is reported as clicked before
        // it is reported as double-clicked.
        if (clickCount == 2 && m_doubleClickHandler)
            m_doubleClickHandler(m_folder);
    } else {
        qCInfo(lcClickableRow).noquote() << QStringLiteral("AFClickableRowView: 点击无效 - %1")
                                                .arg(m_clickHandler ? QStringLiteral("folder 为空")
                                                                    : QStringLiteral("clickHandler 为空"));
    }
}

void AFClickableRowView::mousePressEvent(QMouseEvent *event)
{
    const quint64 now = event->timestamp();
    const int distance = QApplication::startDragDistance();
    // Checking the order of the times first keeps the unsigned subtraction from wrapping. With an
    // interval of 500 ms, presses in one place at 1000, 1200 and 1400 count 1, 2 and 3, and one at
    // 2000 starts again at 1.
    const bool sameSequence = m_clickCount > 0 && now >= m_lastPressTime
        && now - m_lastPressTime <= quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval())
        && (event->position().toPoint() - m_lastPressPosition).manhattanLength() <= distance;
    const int count = sameSequence ? m_clickCount + 1 : 1;
    m_lastPressTime = now;
    m_lastPressPosition = event->position().toPoint();
    // The handlers may rebuild the rows (entering a folder): this row must not be touched after.
    QPointer<AFClickableRowView> alive(this);
    mouseDown(count);
    if (alive)
        QWidget::mousePressEvent(event);
}

void AFClickableRowView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // The desktop sends the second press and then this event; the press has been counted. A
    // double click that comes alone (synthesised input) is a second click of its own.
    if (event->timestamp() == m_lastPressTime && m_clickCount >= 2)
        return;
    m_lastPressTime = event->timestamp();
    m_lastPressPosition = event->position().toPoint();
    mouseDown(2);
}

void AFClickableRowView::setLook(Look look)
{
    // m_look starts as Plain, so without m_lookSet the constructor's setLook(Plain) would return
    // here and leave the label's colour unset.
    if (look == m_look && m_lookSet)
        return;
    m_look = look;
    m_lookSet = true;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, look == Look::Selected ? QColor(Qt::white) : platform::ui::labelColor());
    m_label->setPalette(palette);
    update();
}

void AFClickableRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    switch (m_look) {
    case Look::Plain:
        painter.fillRect(rect(), platform::ui::windowBackgroundColor());
        break;
    case Look::Alternate:
        painter.fillRect(rect(), QApplication::palette().color(QPalette::AlternateBase));
        break;
    case Look::Selected: {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The pen is 2 wide and reaches 1 past the path on each side, so the inset of 1 keeps the
        // outline inside the row.
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.fillPath(path, accentColor());
        painter.setPen(QPen(accentColor(), 2));
        painter.drawPath(path);
        break;
    }
    }
}

void AFClickableRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_label->setGeometry(10, 5, std::max(0, width() - 20), 25);
}
