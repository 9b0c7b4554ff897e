/*
 * Builds a page's widget on first request and deletes it only while no parent widget owns it. The
 * guarded pointer becomes null when the window destroys the view, so a later view() builds and
 * fills a fresh one.
 */
#include "ui/AFPageViewController.h"

#include "platform/ui/colors.h"

#include <QPalette>
#include <QWidget>

AFPageViewController::AFPageViewController(const QString &objectName, QObject *parent)
    : QObject(parent), m_objectName(objectName)
{
}

AFPageViewController::~AFPageViewController()
{
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

QWidget *AFPageViewController::view()
{
    if (!m_view) {
        m_view = new QWidget;
        m_view->setObjectName(m_objectName);
        m_view->setAutoFillBackground(true);
        QPalette palette = m_view->palette();
        palette.setColor(QPalette::Window, platform::ui::controlBackgroundColor());
        m_view->setPalette(palette);
        // Called once m_view is set, so a loadView that itself calls view() gets this widget
        // instead of recursing.
        loadView(m_view);
    }
    return m_view;
}

void AFPageViewController::loadView(QWidget *) {}
