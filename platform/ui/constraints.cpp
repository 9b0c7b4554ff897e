/*
 * Places child widgets by relations between their edges, centres and sizes. Activating,
 * deactivating or changing a constraint marks the parent of the view it places as dirty, and one
 * queued call then solves all dirty parents; layoutSubtreeIfNeeded() solves at once instead.
 * solveConstraints() collects the constraints of one parent, reduces them to a few known values
 * per axis, lets solveAxis() derive position and size, and sets the geometry at the end. Each view
 * is computed directly from its own constraints, so where two fix the same value, the one
 * activated first wins.
 */
#include "platform/ui/constraints.h"

#include "platform/ui/frame.h"
#include "platform/ui/layout_engine_p.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <map>

Q_LOGGING_CATEGORY(lcConstraints, "halvern.ui.constraints")

namespace platform::ui {
namespace {

using Attr = LayoutAttribute;

// Active constraints in activation order; the UI lives on the main thread only.
std::vector<LayoutConstraintPtr> &activeConstraints()
{
    // The list shares ownership, so an active constraint lives on when its creator drops it.
    static std::vector<LayoutConstraintPtr> list;
    return list;
}

std::vector<QPointer<QWidget>> &dirtyHosts()
{
    // Guarded pointers, because a host can be destroyed before the queued solve runs.
    static std::vector<QPointer<QWidget>> hosts;
    return hosts;
}

bool isAncestor(const QWidget *ancestor, const QWidget *view)
{
    // The walk starts at the parent, so a view is not its own ancestor.
    for (const QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

// The view a constraint places: its first item, unless that item contains the second one
// (superview.trailing = view.trailing + 20 places the view).
QWidget *placedItem(const LayoutConstraint &c)
{
    QWidget *first = c.firstItem();
    QWidget *second = c.secondItem();
    if (first && second && isAncestor(first, second))
        return second;
    return first;
}

QWidget *hostOf(const LayoutConstraint &c)
{
    // Null for a view without a parent; scheduleSolve() accepts that and does nothing.
    QWidget *placed = placedItem(c);
    return placed ? placed->parentWidget() : nullptr;
}

bool isHorizontal(Attr a)
{
    // Whatever is not listed here counts as vertical.
    return a == Attr::Left || a == Attr::Right || a == Attr::Leading || a == Attr::Trailing || a == Attr::Width
        || a == Attr::CenterX;
}

Attr normalized(Attr a)
{
    // Leading is left and trailing is right, whatever the widget's layout direction.
    if (a == Attr::Leading)
        return Attr::Left;
    if (a == Attr::Trailing)
        return Attr::Right;
    return a;
}

double attributeValue(const QRectF &r, Attr a)
{
    switch (normalized(a)) {
    case Attr::Left: return r.left();
    // In a QRectF, right is left plus width, and bottom is top plus height. A QRect would give one
    // less, so the values must come from the floating-point rectangle.
    case Attr::Right: return r.right();
    case Attr::Top: return r.top();
    case Attr::Bottom: return r.bottom();
    case Attr::Width: return r.width();
    case Attr::Height: return r.height();
    case Attr::CenterX: return r.center().x();
    case Attr::CenterY: return r.center().y();
    default: return 0;
    }
}

void scheduleSolve(QWidget *host)
{
    if (!host)
        return;
    detail::watchSubviewLayout(host);
    auto &hosts = dirtyHosts();
    // Only the first dirty host posts the call; the others join the list until the event loop runs
    // it. Ten constraints activated in a row for one parent therefore cost one solve.
    const bool first = hosts.empty();
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end())
        hosts.emplace_back(host);
    if (first) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // The list is emptied before solving. A host that becomes dirty during the solve
                // then finds it empty and posts a new call; otherwise it would wait for a call
                // that never comes.
                auto pending = std::move(dirtyHosts());
                dirtyHosts().clear();
                for (const auto &h : pending) {
                    if (h)
                        detail::solveConstraints(h);
                }
            },
            Qt::QueuedConnection);
    }
}

// One axis from what the constraints fix: position and size along it.
struct AxisValues {
    // min is the left or top edge, max the right or bottom one. An unset value means that no
    // constraint fixes it, which is different from zero.
    std::optional<double> min, max, center, size;
};

void solveAxis(const AxisValues &v, double intrinsic, double current, double currentSize, double &pos,
               double &size)
{
    // An explicit size wins, then any two of min, max and center: min 20 with max 100, min 20 with
    // center 60, and max 100 with center 60 all give 80. With size 50, min 20 and max 100, the
    // result is 50 at 20 and max goes unused. Failing these, the intrinsic size counts, and a
    // negative one means there is none, so the current size stays.
    if (v.size)
        size = *v.size;
    else if (v.min && v.max)
        size = *v.max - *v.min;
    else if (v.min && v.center)
        size = 2 * (*v.center - *v.min);
    else if (v.max && v.center)
        size = 2 * (*v.max - *v.center);
    else
        size = intrinsic >= 0 ? intrinsic : currentSize;
    // Crossed edges, such as min 100 and max 80, give size 0. This comes before the position,
    // which is derived from the size when only max or center is known: max 100 with size 30 starts
    // at 70.
    size = std::max(0.0, size);
    if (v.min)
        pos = *v.min;
    else if (v.max)
        pos = *v.max - size;
    else if (v.center)
        pos = *v.center - size / 2;
    else
        pos = current;
}

} // namespace

// --- anchors -----------------------------------------------------------------------------------

LayoutConstraintPtr LayoutAnchor::constraintEqualTo(const LayoutAnchor &other, double constant) const
{
    return constraintEqualTo(other, 1.0, constant);
}

LayoutConstraintPtr LayoutAnchor::constraintEqualTo(const LayoutAnchor &other, double multiplier,
                                                    double constant) const
{
    return LayoutConstraint::create(m_view, m_attribute, other.view(), other.attribute(), multiplier, constant);
}

LayoutConstraintPtr LayoutAnchor::constraintEqualToConstant(double constant) const
{
    // The missing second attribute marks a plain constant. solveConstraints() uses it to tell such
    // a constraint from one whose second view has been destroyed.
    return LayoutConstraint::create(m_view, m_attribute, nullptr, Attr::NotAnAttribute, 1.0, constant);
}

LayoutAnchor leftAnchor(QWidget *view) { return {view, Attr::Left}; }
LayoutAnchor rightAnchor(QWidget *view) { return {view, Attr::Right}; }
LayoutAnchor topAnchor(QWidget *view) { return {view, Attr::Top}; }
LayoutAnchor bottomAnchor(QWidget *view) { return {view, Attr::Bottom}; }
LayoutAnchor leadingAnchor(QWidget *view) { return {view, Attr::Leading}; }
LayoutAnchor trailingAnchor(QWidget *view) { return {view, Attr::Trailing}; }
LayoutAnchor widthAnchor(QWidget *view) { return {view, Attr::Width}; }
LayoutAnchor heightAnchor(QWidget *view) { return {view, Attr::Height}; }
LayoutAnchor centerXAnchor(QWidget *view) { return {view, Attr::CenterX}; }
LayoutAnchor centerYAnchor(QWidget *view) { return {view, Attr::CenterY}; }

// --- constraints -------------------------------------------------------------------------------

LayoutConstraint::LayoutConstraint(QWidget *firstItem, LayoutAttribute firstAttribute, QWidget *secondItem,
                                   LayoutAttribute secondAttribute, double multiplier, double constant)
    : m_firstItem(firstItem)
    , m_firstAttribute(firstAttribute)
    , m_secondItem(secondItem)
    , m_secondAttribute(secondAttribute)
    , m_multiplier(multiplier == 0 ? 1.0 : multiplier)
    , m_constant(constant)
{
}

LayoutConstraintPtr LayoutConstraint::create(QWidget *firstItem, LayoutAttribute firstAttribute,
                                             QWidget *secondItem, LayoutAttribute secondAttribute,
                                             double multiplier, double constant)
{
    // Constraints need a shared pointer as owner, because setActive() calls shared_from_this(),
    // which throws without one.
    return std::make_shared<LayoutConstraint>(firstItem, firstAttribute, secondItem, secondAttribute, multiplier,
                                              constant);
}

void LayoutConstraint::activateConstraints(const std::vector<LayoutConstraintPtr> &constraints)
{
    for (const auto &c : constraints) {
        // Null entries are allowed and skipped.
        if (c)
            c->setActive(true);
    }
}

void LayoutConstraint::deactivateConstraints(const std::vector<LayoutConstraintPtr> &constraints)
{
    for (const auto &c : constraints) {
        if (c)
            c->setActive(false);
    }
}

void LayoutConstraint::setConstant(double constant)
{
    // An equal value causes no solve. On an inactive constraint the new value is only stored, and
    // counts once it is activated.
    if (m_constant == constant)
        return;
    m_constant = constant;
    if (m_active)
        scheduleSolve(hostOf(*this));
}

void LayoutConstraint::setActive(bool active)
{
    if (m_active == active)
        return;
    auto &list = activeConstraints();
    if (active) {
        // The placed view must already have its parent, as that is the host to solve. A refused
        // constraint stays inactive and can be activated again later.
        if (!m_firstItem || !hostOf(*this)) {
            qCWarning(lcConstraints) << "constraint without a view in a parent cannot be activated";
            return;
        }
        list.push_back(shared_from_this());
    } else {
        list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
    }
    m_active = active;
    // After a deactivation the host is solved with what remains. A view left without constraints
    // keeps its last geometry.
    scheduleSolve(hostOf(*this));
}

std::vector<LayoutConstraintPtr> constraintsAffecting(const QWidget *view)
{
    std::vector<LayoutConstraintPtr> result;
    for (const auto &c : activeConstraints()) {
        // Either side counts, whether the constraint places the view or only refers to it.
        if (view && (c->firstItem() == view || c->secondItem() == view))
            result.push_back(c);
    }
    return result;
}

LayoutConstraintPtr constraintWithIdentifier(const QWidget *view, const QString &identifier)
{
    for (const auto &c : activeConstraints()) {
        if (c->identifier() != identifier)
            continue;
        // Matches constraints on the view itself or on anything below it; with equal identifiers
        // the one activated first is returned.
        for (QWidget *item : {c->firstItem(), c->secondItem()}) {
            if (item && view && (item == view || isAncestor(view, item)))
                return c;
        }
    }
    return nullptr;
}

void layoutSubtreeIfNeeded(QWidget *view)
{
    if (!view)
        return;
    // Parents are solved before their children, whose constraints may refer to the parent's new
    // size. Child windows are left out.
    detail::solveConstraints(view);
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow())
            layoutSubtreeIfNeeded(child);
    }
}

namespace detail {

bool isPlacedByConstraints(const QWidget *view)
{
    for (const auto &c : activeConstraints()) {
        // Only a constraint naming the view can place it; the ancestry walk is for those alone.
        if ((c->firstItem() == view || c->secondItem() == view) && placedItem(*c) == view)
            return true;
    }
    return false;
}

// Works in three steps: collect the constraints that place direct children of the host, compute
// every rectangle without touching a widget, then apply the results.
void solveConstraints(QWidget *host)
{
    if (!host)
        return;
    auto &list = activeConstraints();
    // Drops constraints whose views have been destroyed, for all hosts and not just this one.
    list.erase(std::remove_if(list.begin(), list.end(), [](const LayoutConstraintPtr &c) {
                   return !c->firstItem() || (c->secondAttribute() != Attr::NotAnAttribute && !c->secondItem());
               }),
               list.end());

    std::vector<LayoutConstraintPtr> mine;
    std::vector<QWidget *> views;
    for (const auto &c : list) {
        // The placed view is one of the two items: a constraint whose items both live under
        // other parents is passed over without walking their ancestry.
        const QWidget *first = c->firstItem();
        const QWidget *second = c->secondItem();
        if ((!first || first->parentWidget() != host) && (!second || second->parentWidget() != host))
            continue;
        QWidget *placed = placedItem(*c);
        // Being a child of the host is not enough: the constraint must place that child, not
        // merely refer to it.
        if (placed && placed->parentWidget() == host) {
            mine.push_back(c);
            if (std::find(views.begin(), views.end(), placed) == views.end())
                views.push_back(placed);
        }
    }
    if (mine.empty())
        return;

    // Geometry in the host's (top-left) coordinates: solved views first, then the live widgets.
    std::map<const QWidget *, QRectF> solved;
    auto rectOf = [&](const QWidget *w) -> QRectF {
        // The host's own geometry is in its parent's coordinates, so its origin is set to zero
        // here.
        if (w == host)
            return QRectF(QPointF(0, 0), QSizeF(host->size()));
        if (auto it = solved.find(w); it != solved.end())
            return it->second;
        if (w->parentWidget() == host)
            return QRectF(w->geometry());
        // For views nested deeper than direct children; mapTo() needs the host to be one of their
        // ancestors.
        return QRectF(QRectF(w->mapTo(host, QPoint(0, 0)), QSizeF(w->size())));
    };
    auto isPending = [&](const QWidget *w) {
        return w != host && !solved.count(w) && std::find(views.begin(), views.end(), w) != views.end();
    };

    // Views that depend on siblings wait until those are placed; a cycle is broken with the
    // siblings' current geometry.
    for (size_t pass = 0; pass <= views.size() && solved.size() < views.size(); ++pass) {
        // Without a cycle each pass places at least one view, so as many passes as views are
        // enough. If A depends on B and B on C, visited in that order, C is placed in the first
        // pass, B in the second and A in the third. The one extra pass no longer waits, which ends
        // a cycle.
        const bool lastPass = pass == views.size();
        for (QWidget *view : views) {
            if (solved.count(view))
                continue;
            AxisValues h, v;
            bool ready = true;
            for (const auto &c : mine) {
                if (placedItem(*c) != view)
                    continue;
                const bool forward = c->firstItem() == view;
                QWidget *other = forward ? c->secondItem() : c->firstItem();
                // A view tied to itself, such as its width to its height, does not wait; it reads
                // its current geometry.
                if (other && other != view && isPending(other) && !lastPass) {
                    ready = false;
                    break;
                }
                const Attr attr = normalized(forward ? c->firstAttribute() : c->secondAttribute());
                double value;
                if (!other) {
                    value = c->constant();
                } else {
                    const double otherValue =
                        attributeValue(rectOf(other), forward ? c->secondAttribute() : c->firstAttribute());
                    // When the placed view is the second item, the relation is solved backwards.
                    // For superview.trailing = view.trailing + 20 and a host 300 wide, the view's
                    // right edge is (300 - 20) / 1 = 280. The constructor replaces a multiplier of
                    // 0 by 1, so the division is defined.
                    value = forward ? c->multiplier() * otherValue + c->constant()
                                    : (otherValue - c->constant()) / c->multiplier();
                }
                AxisValues &axis = isHorizontal(attr) ? h : v;
                std::optional<double> *slot = nullptr;
                switch (attr) {
                case Attr::Left: case Attr::Top: slot = &axis.min; break;
                case Attr::Right: case Attr::Bottom: slot = &axis.max; break;
                case Attr::CenterX: case Attr::CenterY: slot = &axis.center; break;
                case Attr::Width: case Attr::Height: slot = &axis.size; break;
                default: break;
                }
                // A slot already filled is kept, and constraints come in activation order, so a
                // later one for the same value has no effect.
                if (slot && !*slot)
                    *slot = value;
            }
            if (!ready)
                continue;
            const QSize hint = view->sizeHint();
            const QRectF current(view->geometry());
            double x, width, y, height;
            // The horizontal axis goes first because a height that depends on the width needs the
            // final width.
            solveAxis(h, hint.width(), current.x(), current.width(), x, width);
            double intrinsicHeight = hint.height();
            if (view->hasHeightForWidth())
                intrinsicHeight = view->heightForWidth(int(std::lround(width)));
            solveAxis(v, intrinsicHeight, current.y(), current.height(), y, height);
            solved[view] = QRectF(x, y, width, height);
        }
    }

    for (const auto &[view, r] : solved) {
        // Edges are rounded rather than sizes, so that neighbours sharing an edge still meet. A
        // view from 10.4 to 30.7 becomes 10 to 31, and one starting at 30.7 starts at 31; rounding
        // the width of 20.3 to 20 would leave a gap of one pixel.
        const int left = int(std::lround(r.left()));
        const int top = int(std::lround(r.top()));
        const QRect geometry(left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top);
        auto *widget = const_cast<QWidget *>(view);
        // An unchanged view is left alone, so solving again with the same values does not lay out
        // its children again.
        if (widget->geometry() != geometry) {
            widget->setGeometry(geometry);
            layoutSubviews(widget); // its own children, also while hidden
        }
    }
}

} // namespace detail
} // namespace platform::ui
