#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

// A reduced "我看" view: a heading and a status line in a scroll view, no data and no controls.
class AFMyWatchViewSimple : public QWidget {
    Q_OBJECT
public:
    static AFMyWatchViewSimple *simpleWatchView(QWidget *parent = nullptr);
    explicit AFMyWatchViewSimple(QWidget *parent = nullptr);

    // Replaces the status line; the heading stays.
    void loadTestData();

private:
    void setupUI();

    QPointer<QScrollArea> m_mainScrollView;
    QPointer<QWidget> m_contentView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_statusLabel;
};
