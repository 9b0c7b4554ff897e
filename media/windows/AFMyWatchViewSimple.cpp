/*
 * Builds a static page once, in the constructor: a frameless scroll area over a document widget
 * that holds a heading and a status line. Afterwards only loadTestData() changes anything, by
 * swapping the status text. The view paints one background colour on its own layer, and the
 * widgets above it are kept unfilled so that it shows.
 */
#include "media/windows/AFMyWatchViewSimple.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcWatchSimple, "halvern.media.watch.simple")

QLabel *makeLabel(QWidget *parent, const QString &text, const char *name, const QFont &font, const QColor &color)
{
    // The colour goes into the WindowText role, the one a QLabel draws plain text with. The parent
    // owns the label.
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

AFMyWatchViewSimple *AFMyWatchViewSimple::simpleWatchView(QWidget *parent)
{
    // Without a parent the caller owns the view and has to delete it.
    return new AFMyWatchViewSimple(parent);
}

AFMyWatchViewSimple::AFMyWatchViewSimple(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myWatchViewSimple"));
    setupUI();
}

void AFMyWatchViewSimple::setupUI()
{
    qCInfo(lcWatchSimple).noquote() << QStringLiteral("[AFMyWatchViewSimple] 开始设置简化UI");
    platform::ui::Layer::of(this)->setBackgroundColor(platform::ui::controlBackgroundColor());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_mainScrollView = new QScrollArea(this);
    m_mainScrollView->setObjectName(QStringLiteral("watchSimpleScrollView"));
    m_mainScrollView->setFrameShape(QFrame::NoFrame);
    m_mainScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mainScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document follows the viewport's width, so its 20-point side margins set the content's
    // width: a 400-point viewport leaves 360.
    m_mainScrollView->setWidgetResizable(true);
    m_mainScrollView->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_mainScrollView);

    // The document view sits 20 points in from the scroll view's top and leading edges and is 40
    // narrower than it; the status line stands 20 under the heading.
    auto *document = new QWidget;
    document->setAutoFillBackground(false);
    auto *margins = new QVBoxLayout(document);
    margins->setContentsMargins(20, 20, 20, 0);
    m_contentView = new QWidget(document);
    m_contentView->setObjectName(QStringLiteral("watchSimpleContent"));
    auto *column = new QVBoxLayout(m_contentView);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(20);
    m_titleLabel = makeLabel(m_contentView, QStringLiteral("我看功能"), "watchSimpleTitle", platform::ui::boldSystemFont(24),
                             platform::ui::labelColor());
    m_statusLabel = makeLabel(m_contentView, QStringLiteral("界面加载成功 - 这是简化测试版本"), "watchSimpleStatus",
                              platform::ui::systemFont(16), platform::ui::secondaryLabelColor());
    column->addWidget(m_titleLabel, 0, Qt::AlignLeft);
    column->addWidget(m_statusLabel, 0, Qt::AlignLeft);
    margins->addWidget(m_contentView);
    // The stretch takes the spare height, which keeps heading and status at the top of a tall
    // window.
    margins->addStretch(1);
    m_mainScrollView->setWidget(document);
    // QScrollArea::setWidget() turns auto-fill on for the widget it receives, so it has to be
    // switched off again after that call.
    document->setAutoFillBackground(false); // the view's own background shows through
    qCInfo(lcWatchSimple).noquote() << QStringLiteral("[AFMyWatchViewSimple] UI设置完成");
}

void AFMyWatchViewSimple::loadTestData()
{
    qCInfo(lcWatchSimple).noquote() << QStringLiteral("[AFMyWatchViewSimple] 加载测试数据");
    // The label exists as soon as the constructor has run setupUI(), so no call has to come before
    // this one.
    m_statusLabel->setText(QStringLiteral("测试数据加载完成 - 界面正常显示"));
}
