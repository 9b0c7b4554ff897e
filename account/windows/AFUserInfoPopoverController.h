#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class AFAvatarReader;
class QLabel;
class QPushButton;
class QWidget;

namespace platform::ui {
class ImageView;
class Popover;
} // namespace platform::ui

// The small popover of the signed-in user: avatar, name, identifier, membership level and the
// "退出登录" button. Filled once, when it is made, from the global store's current user; later
// showings present the same content. The controls carry their property names as object names.
class AFUserInfoPopoverController : public QObject {
    Q_OBJECT
public:
    static constexpr double kWidth = 280;
    static constexpr double kHeight = 200;
    static constexpr double kAvatarSide = 60;

    // `avatarReader` null: a reader of the popover's own.
    explicit AFUserInfoPopoverController(std::shared_ptr<AFAvatarReader> avatarReader = {}, QObject *parent = nullptr);
    ~AFUserInfoPopoverController() override;

    QWidget *view() const { return m_contentView; }
    // Shows the popover beside the view's right edge; made on the first call, reused after.
    void showRelativeToView(QWidget *view);
    void dismiss();
    bool isShown() const;
    platform::ui::Popover *popover() const;

    void logoutButtonClicked();

    // The source drawn over the whole of a new picture of that size.
    static QImage resizeImage(const QImage &image, const QSize &size);

private:
    void setupUI();
    void loadUserInfo();
    void downloadAvatarFromURL(const QString &address);

    std::shared_ptr<AFAvatarReader> m_avatarReader;
    QPointer<platform::ui::Popover> m_popover;
    QPointer<QWidget> m_contentView;
    platform::ui::ImageView *m_avatarImageView = nullptr;
    QLabel *m_nicknameLabel = nullptr;
    QLabel *m_userIDLabel = nullptr;
    QLabel *m_levelLabel = nullptr;
    QPushButton *m_logoutButton = nullptr;
};
