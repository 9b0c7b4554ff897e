#pragma once

// Notes a paint of a widget or of any widget inside it, for benchmarks that time a view to its
// first paint.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace bench {

class SubtreePaintWatch : public QObject {
public:
    explicit SubtreePaintWatch(QWidget *root) : m_root(root) { qApp->installEventFilter(this); }
    ~SubtreePaintWatch() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == m_root || m_root->isAncestorOf(static_cast<QWidget *>(watched))))
            painted = true;
        return false;
    }

private:
    QWidget *m_root;
};

} // namespace bench
