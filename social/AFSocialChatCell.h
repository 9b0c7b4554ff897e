#pragma once

#include <QWidget>

class QLabel;
struct AFConversationRow;
namespace platform::ui {
class ImageView;
}

// One conversation row of the chat contacts page: avatar, name, last message, time and a red
// unread badge, on white. A row shown again for another conversation takes all of its texts and
// the badge anew (a conversation without unread messages hides the badge a former one showed).
//
// Object names: "ChatCell", "avatarImageView", "nameLabel", "messageLabel", "timeLabel", "unreadBadge".
class AFSocialChatCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 70;

    explicit AFSocialChatCell(QWidget *parent = nullptr);
    void setConversation(const AFConversationRow &conversation);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutRow();

    QWidget *m_background = nullptr;
    platform::ui::ImageView *m_avatar = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_unreadBadge = nullptr;
};
