#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

// A small anchor-constraint layout in the manner of Auto Layout.
//
// A constraint states  first.attribute = multiplier * second.attribute + constant  between two
// views (or between a view and a constant). Vertical anchors grow downwards, as in Auto Layout:
// a positive constant on top/bottom/centerY moves the view down. Constraints are objects: they
// can carry an identifier, be found again, have their constant changed, and be activated and
// deactivated. The views they place are laid out whenever their parent changes size or a
// constraint changes.
//
// Each axis of a view is solved from the first two active constraints that fix it (two of
// left/leading, right/trailing, centre, width); a size that no constraint fixes comes from the
// widget's size hint (its height from heightForWidth when it has one). Only equalities are
// supported; that is all the windows here state.

namespace platform::ui {

enum class LayoutAttribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY,
};

class LayoutConstraint;
using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

class LayoutAnchor {
public:
    LayoutAnchor(QWidget *view, LayoutAttribute attribute) : m_view(view), m_attribute(attribute) {}

    QWidget *view() const { return m_view; }
    LayoutAttribute attribute() const { return m_attribute; }

    // Inactive constraints; activate them (or set them active) to take effect.
    LayoutConstraintPtr constraintEqualTo(const LayoutAnchor &other, double constant = 0) const;
    LayoutConstraintPtr constraintEqualTo(const LayoutAnchor &other, double multiplier, double constant) const;
    LayoutConstraintPtr constraintEqualToConstant(double constant) const;

private:
    QWidget *m_view;
    LayoutAttribute m_attribute;
};

LayoutAnchor leftAnchor(QWidget *view);
LayoutAnchor rightAnchor(QWidget *view);
LayoutAnchor topAnchor(QWidget *view);
LayoutAnchor bottomAnchor(QWidget *view);
LayoutAnchor leadingAnchor(QWidget *view);
LayoutAnchor trailingAnchor(QWidget *view);
LayoutAnchor widthAnchor(QWidget *view);
LayoutAnchor heightAnchor(QWidget *view);
LayoutAnchor centerXAnchor(QWidget *view);
LayoutAnchor centerYAnchor(QWidget *view);

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    LayoutConstraint(QWidget *firstItem, LayoutAttribute firstAttribute, QWidget *secondItem,
                     LayoutAttribute secondAttribute, double multiplier, double constant);

    static LayoutConstraintPtr create(QWidget *firstItem, LayoutAttribute firstAttribute, QWidget *secondItem,
                                      LayoutAttribute secondAttribute, double multiplier, double constant);
    static void activateConstraints(const std::vector<LayoutConstraintPtr> &constraints);
    static void deactivateConstraints(const std::vector<LayoutConstraintPtr> &constraints);

    QWidget *firstItem() const { return m_firstItem; }
    LayoutAttribute firstAttribute() const { return m_firstAttribute; }
    QWidget *secondItem() const { return m_secondItem; }
    LayoutAttribute secondAttribute() const { return m_secondAttribute; }
    double multiplier() const { return m_multiplier; }

    double constant() const { return m_constant; }
    void setConstant(double constant); // re-lays out the views when active

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

    bool isActive() const { return m_active; }
    void setActive(bool active);

private:
    QPointer<QWidget> m_firstItem;
    LayoutAttribute m_firstAttribute;
    QPointer<QWidget> m_secondItem;
    LayoutAttribute m_secondAttribute;
    double m_multiplier;
    double m_constant;
    QString m_identifier;
    bool m_active = false;
};

// The active constraints that involve `view`, in activation order.
std::vector<LayoutConstraintPtr> constraintsAffecting(const QWidget *view);
// The first active constraint with that identifier that involves `view` or one of its children.
LayoutConstraintPtr constraintWithIdentifier(const QWidget *view, const QString &identifier);

// Lays out, now, every view whose constraints are held by `view` and by its descendants.
void layoutSubtreeIfNeeded(QWidget *view);

} // namespace platform::ui
