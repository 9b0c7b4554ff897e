#pragma once

#include "ui/AFPageViewController.h"

#include <QList>
#include <QPointer>

class QButtonGroup;
class QStackedWidget;
class QWidget;

// A tab container: the pages in a stack without tabs or border, and a segmented control of their
// titles 20 points from the top left (hidden with fewer than two pages, when the page fills the
// view). Switching never remakes a page.
class AFHelpPageViewController : public AFPageViewController {
    Q_OBJECT
public:
    struct Page {
        AFPageViewController *controller = nullptr;
        QString title;
    };

    AFHelpPageViewController(QList<Page> pages, qint64 currentIndex, QObject *parent = nullptr);
    ~AFHelpPageViewController() override;

    qint64 currentIndex() const { return m_currentIndex; }
    qsizetype pageCount() const { return m_pages.size(); }
    // Shows the page at that index; an index outside the pages is ignored.
    void switchToPageAtIndex(qint64 index);
    void segmentedControlChanged(int selected);

protected:
    void loadView(QWidget *view) override;

private:
    QList<Page> m_pages;
    qint64 m_currentIndex = 0;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QWidget> m_segmentedControl;
    QButtonGroup *m_segments = nullptr;
};
