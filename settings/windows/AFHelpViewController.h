#pragma once

#include "ui/AFPageViewController.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QAbstractButton;
class QLineEdit;
class QWidget;

// The customer-service page of the help window ("找客服"): a greeting, seven common questions, ten
// service tiles and an input bar that posts the typed text as feedback. A question click sends
// its text at once; a tile sets the category of the posts after it. A successful post empties the
// field (after its alert) and posts "RefreshFeedbackList".
//
//   idle ──send (text, signed in)──> submitting (field and button off, "正在提交反馈...")
//     ^                                   │ reply: alert; success empties the field
//     └───────────────────────────────────┘
class AFHelpViewController : public AFPageViewController {
    Q_OBJECT
public:
    struct QuestionRecord {
        QString title;
    };
    struct ServiceRecord {
        QString title;
        QColor color;
    };

    explicit AFHelpViewController(QObject *parent = nullptr);
    ~AFHelpViewController() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    const QList<QuestionRecord> &hotQuestions() const { return m_hotQuestions; }
    const QList<ServiceRecord> &services() const { return m_services; }
    qint64 selectedServiceIndex() const { return m_selectedServiceIndex; }

    void questionClicked(QAbstractButton *sender);
    void serviceClicked(QAbstractButton *sender);
    void attachFile();
    void sendMessage();
    void submitFeedback(const QString &text);

protected:
    void loadView(QWidget *view) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupData();
    void setupUI(QWidget *root);
    QWidget *setupHeaderSection(QWidget *content);
    QWidget *setupQuickQuestionsSection(QWidget *content);
    QWidget *setupServicesSection(QWidget *content);
    QWidget *setupInputSection(QWidget *root);
    QWidget *createQuestionButton(const QuestionRecord &question);
    QWidget *createServiceButton(const ServiceRecord &service, int index);
    void setHighlighted(QWidget *view, bool highlighted);
    void setSubmitting(bool submitting);
    void finishSubmission(const std::optional<QString> &error, const QByteArray &reply);

    QString m_title;
    QList<QuestionRecord> m_hotQuestions;
    QList<ServiceRecord> m_services;
    qint64 m_selectedServiceIndex = -1;
    QList<QPointer<QWidget>> m_serviceButtonViews;
    QPointer<QLineEdit> m_inputField;
    QPointer<QAbstractButton> m_sendButton;
};
