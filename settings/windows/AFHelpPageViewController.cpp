/*
 * Hosts several page controllers in one stacked widget and lets a row of checkable buttons choose
 * which is shown. One index ties it together: a page's place in m_pages is also its stack index
 * and its button id. Clicks and programmatic switches both go through switchToPageAtIndex, which
 * updates the stored index, the stack and the checked button together.
 */
#include "settings/windows/AFHelpPageViewController.h"

#include "platform/ui/colors.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

AFHelpPageViewController::AFHelpPageViewController(QList<Page> pages, qint64 currentIndex, QObject *parent)
    : AFPageViewController(QStringLiteral("helpPageView"), parent), m_pages(std::move(pages)),
      m_currentIndex(currentIndex)
{
}

AFHelpPageViewController::~AFHelpPageViewController() = default;

void AFHelpPageViewController::loadView(QWidget *root)
{
    root->resize(800, 600);
    // A single page needs no switcher: the control is still built but hidden, and the margin and
    // spacing drop to 0.
    const bool segmented = m_pages.size() >= 2;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, segmented ? 20 : 0, 0, 0);
    layout->setSpacing(segmented ? 20 : 0);

    auto *control = new QWidget(root);
    control->setObjectName(QStringLiteral("segmentedControl"));
    control->setFixedHeight(28);
    auto *controlLayout = new QHBoxLayout(control);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    controlLayout->setSpacing(0);
    m_segments = new QButtonGroup(control);
    m_segments->setExclusive(true);
    for (int i = 0; i < m_pages.size(); ++i) {
        auto *segment = new QPushButton(m_pages.at(i).title, control);
        segment->setObjectName(QStringLiteral("segment%1").arg(i));
        segment->setCheckable(true);
        segment->setFixedHeight(28);
        segment->setMinimumWidth(96);
        segment->setFont(platform::ui::systemFont(13));
        // Only the outer corners are rounded, so the buttons read as one joined control; those in
        // between get no radius.
        const char *radius = i == 0   ? "border-top-left-radius: 6px; border-bottom-left-radius: 6px;"
            : i == m_pages.size() - 1 ? "border-top-right-radius: 6px; border-bottom-right-radius: 6px;"
                                      : "";
        segment->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid #c8c8cc; background: #f4f4f6; padding: 0 14px; %1 }"
                           "QPushButton:checked { background: #007aff; color: white; border-color: #007aff; }")
                .arg(QString::fromLatin1(radius)));
        // The id is the page index, which idClicked later passes straight to the switch.
        m_segments->addButton(segment, i);
        controlLayout->addWidget(segment);
    }
    // idClicked reports clicks, not setChecked calls, so checking a button from
    // switchToPageAtIndex does not come back here.
    connect(m_segments, &QButtonGroup::idClicked, this, &AFHelpPageViewController::segmentedControlChanged);
    control->setVisible(segmented);
    m_segmentedControl = control;
    auto *controlRow = new QHBoxLayout;
    controlRow->setContentsMargins(20, 0, 0, 0);
    controlRow->addWidget(control);
    controlRow->addStretch(1);
    if (segmented)
        layout->addLayout(controlRow);

    m_tabView = new QStackedWidget(root);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    // A page without a controller gets an empty widget, which keeps the stack indices in step with
    // m_pages.
    for (const Page &page : std::as_const(m_pages))
        m_tabView->addWidget(page.controller ? page.controller->view() : new QWidget);
    layout->addWidget(m_tabView, 1);

    // With a starting index outside the pages, the stack stays on its first widget and no button
    // is checked.
    if (m_currentIndex >= 0 && m_currentIndex < m_pages.size()) {
        m_tabView->setCurrentIndex(int(m_currentIndex));
        if (QAbstractButton *segment = m_segments->button(int(m_currentIndex)))
            segment->setChecked(true);
    }
}

void AFHelpPageViewController::switchToPageAtIndex(qint64 index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    // Ensures that m_tabView and m_segments exist before they are used. It runs before the index
    // changes, so a view built here opens on the old page and is then moved to the new one.
    view();
    m_currentIndex = index;
    m_tabView->setCurrentIndex(int(index));
    if (QAbstractButton *segment = m_segments->button(int(index)))
        segment->setChecked(true);
}

void AFHelpPageViewController::segmentedControlChanged(int selected) { switchToPageAtIndex(selected); }
