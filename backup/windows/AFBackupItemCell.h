#pragma once

#include "backup/AFBackupItem.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class AFBackupItemCell;
namespace platform::ui {
class ImageView;
class LayerView;
}

// Told when the user ticks or clears the cell's checkbox. Optional.
class AFBackupItemCellDelegate {
public:
    virtual ~AFBackupItemCellDelegate() = default;
    virtual void backupItemCellDidChangeSelection(AFBackupItemCell &) {}
};

// A table cell that shows one backup kind: a checkbox bound to the item's `selected` flag, the
// kind's symbol in its colour, the title, a subtitle (last backup, size, a hint when a backup is
// due) and, on the right, a bar while the kind is backed up or the symbol of its outcome.
class AFBackupItemCell : public QWidget {
    Q_OBJECT
public:
    // How the table highlights the row the cell sits in.
    enum class BackgroundStyle { Normal, Emphasized };

    explicit AFBackupItemCell(QWidget *parent = nullptr);
    ~AFBackupItemCell() override;

    void setDelegate(std::weak_ptr<AFBackupItemCellDelegate> delegate) { m_delegate = std::move(delegate); }
    AFBackupItemPtr backupItem() const { return m_backupItem; }

    void configureWithBackupItem(const AFBackupItemPtr &item);
    // Redraws the bar or the outcome symbol from the item's status and progress.
    void updateProgressDisplay();
    void checkboxAction();

    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style);

    // The bar's indeterminate state is animated (the busy bar moves).
    bool isProgressAnimating() const { return m_progressAnimating; }

private:
    void setupUI();
    void setupConstraints();

    std::weak_ptr<AFBackupItemCellDelegate> m_delegate;
    AFBackupItemPtr m_backupItem;
    BackgroundStyle m_backgroundStyle = BackgroundStyle::Normal;
    bool m_progressAnimating = false;

    QPointer<platform::ui::LayerView> m_containerView;
    QPointer<QCheckBox> m_checkboxButton;
    QPointer<platform::ui::ImageView> m_iconImageView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_subtitleLabel;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<platform::ui::ImageView> m_statusImageView;
};
