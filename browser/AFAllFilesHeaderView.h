#pragma once

#include "browser/AFUsageBar.h"
#include "platform/ui/image_object.h"

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QLabel;
class AFAllFilesHeaderView;
namespace platform::ui {
class Button;
class ImageView;
}

// What the storage card tells its owner. Both methods are optional: the defaults do nothing.
class AFAllFilesHeaderViewDelegate {
public:
    virtual ~AFAllFilesHeaderViewDelegate() = default;
    // The card or its drive icon was clicked.
    virtual void allFilesHeaderViewDidClickMainArea(AFAllFilesHeaderView *) {}
    // A legend item was clicked; `title` is the kind's title.
    virtual void allFilesHeaderViewDidClickFileType(AFAllFilesHeaderView *, const QString &) {}
};

// The storage card at the top of the drive sidebar: a drive icon with the title "全部文件", the
// space text "已用<used>/<total>", a usage bar in coloured parts by kind with the free space after
// them, and a legend of eight kinds. A click anywhere but on a legend item reports the main area;
// a legend item reports its kind. The selected look is a soft accent gradient with a faint inner
// border, drawn as the card's sublayers "selectionGradient" and "innerGlow".
//
// Children by object name: "backgroundImageView", "driveIconView", "titleLabel", "spaceLabel",
// "progressBar" (holding one "segment" per coloured part and "remainder" for the free space),
// "fileTypeContainer" (holding one item per kind, named by its title).
class AFAllFilesHeaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 334;
    static constexpr int kHeight = 125;

    explicit AFAllFilesHeaderView(QWidget *parent = nullptr);
    ~AFAllFilesHeaderView() override;
    // A new card, fully built.
    static AFAllFilesHeaderView *headerView(QWidget *parent = nullptr);

    void setDelegate(std::weak_ptr<AFAllFilesHeaderViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void updateSpaceUsage(const QString &used, const QString &total);
    QString usedSpace() const { return m_usedSpace; }
    QString totalSpace() const { return m_totalSpace; }
    // Used ÷ total; takes effect with the next updateProgressBarWithSegments().
    void setSpaceUsageRatio(double ratio) { m_spaceUsageRatio = ratio; }
    double spaceUsageRatio() const { return m_spaceUsageRatio; }
    // Replaces the bar's parts with the kinds' shares ("ratio", "color") of the used space.
    void updateProgressBarWithSegments(const QVariantList &segments);
    // Replaces the built-in parts' ratios: exactly eight numbers adding up to at most 1; anything
    // else changes nothing.
    void updateFileTypeRatios(const QVariantList &ratios);
    QList<double> fileTypeRatios() const { return m_fileTypeRatios; }

    void setSelected(bool selected);
    bool isSelected() const { return m_isSelected; }

    // Card artwork: SVG from the storage folder (PNG when forced or when no SVG exists).
    static platform::ui::Image loadSVGIcon(const QString &name);
    static platform::ui::Image loadPNGIcon(const QString &name);

    // Click handlers; `location` in the card's coordinates.
    void mainAreaClicked(const QPoint &location);
    void driveIconClicked();
    void fileTypeViewClicked(const QString &title);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUI();
    void setupBackgroundImage();
    void setupDriveIcon();
    void setupLabels();
    void setupProgressBar();
    void setupFileTypeButtons();
    void showParts(const QList<AFUsageBar::Part> &parts);
    void layoutParts();
    void layoutSelectionLayers();
    void fadeInSelection();
    void applyBackgroundColor();
    std::shared_ptr<AFAllFilesHeaderViewDelegate> delegate() const { return m_delegate.lock(); }

    std::weak_ptr<AFAllFilesHeaderViewDelegate> m_delegate;
    bool m_isSelected = false;
    double m_spaceUsageRatio = 0;
    QList<double> m_fileTypeRatios;
    QList<AFUsageBar::Part> m_parts;
    QList<QPointer<QWidget>> m_progressSegments;
    QList<QPointer<QWidget>> m_fileTypeButtons;
    QPointer<platform::ui::ImageView> m_backgroundImageView;
    QPointer<platform::ui::Button> m_driveIconView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_spaceLabel;
    QPointer<QWidget> m_progressBarContainer;
    QPointer<QWidget> m_fileTypeContainer;
    QString m_usedSpace;
    QString m_totalSpace;
};
