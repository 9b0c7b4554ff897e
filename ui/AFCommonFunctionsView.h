#pragma once

#include "platform/ui/image_object.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class AFCommonFunctionsView;

namespace platform::ui {
class Button;
}

// The panel's delegate; the callback is optional (the default does nothing).
class AFCommonFunctionsViewDelegate {
public:
    virtual ~AFCommonFunctionsViewDelegate() = default;
    // A function button was clicked; `function` is its caption ("回收站", ...).
    virtual void commonFunctionsView(AFCommonFunctionsView *view, const QString &function)
    {
        Q_UNUSED(view) Q_UNUSED(function)
    }
};

// The "常用" panel of the drive page: twelve captioned shortcut buttons (72 × 80, icon 32 × 32 above
// the caption) in a 324 × 264 grid under the title; one button at a time carries the marked look.
// A click marks the button and tells the delegate the caption; selecting by name or index marks
// without telling anyone.
//
// Children by object name: "titleLabel", "functionsContainer", and the buttons
// "functionButton0" ... "functionButton11" (their titles are the captions, their tags the indexes).
class AFCommonFunctionsView : public QWidget {
    Q_OBJECT
public:
    struct Function {
        QString title;
        QString icon; // the icon file name, "storage_clouddownload.svg"
    };
    // The twelve functions in panel order; the index is the button's tag.
    static const QList<Function> &functions();

    explicit AFCommonFunctionsView(QWidget *parent = nullptr);
    ~AFCommonFunctionsView() override;

    // A new panel, fully built.
    static AFCommonFunctionsView *functionsView(QWidget *parent = nullptr);

    // Held weakly when the delegate is a QObject.
    void setDelegate(AFCommonFunctionsViewDelegate *delegate);
    AFCommonFunctionsViewDelegate *delegate() const;

    QLabel *titleLabel() const { return m_titleLabel; }
    QWidget *functionsContainer() const { return m_functionsContainer; }
    QList<platform::ui::Button *> functionButtons() const { return m_functionButtons; }
    platform::ui::Button *selectedButton() const { return m_selectedButton; }

    platform::ui::Button *createFunctionButtonWithInfo(const Function &info, int index);
    // The panel's PNG of an icon (".svg" removed) from the storage folders, else the named image.
    platform::ui::Image loadPNGIcon(const QString &name) const;
    void layoutFunctionButtons();
    void functionButtonClicked(platform::ui::Button *button);
    void updateSelectedButton(platform::ui::Button *button);
    void selectFunctionWithName(const QString &name);
    void selectFunctionAtIndex(qsizetype index);
    void clearSelection();

    QSize sizeHint() const override;

private:
    void setupUI();
    void setupTitleLabel();
    void setupFunctionButtons();
    void setupConstraints();

    AFCommonFunctionsViewDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_functionsContainer = nullptr;
    QList<platform::ui::Button *> m_functionButtons;
    QPointer<platform::ui::Button> m_selectedButton;
};
