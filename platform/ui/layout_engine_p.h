#pragma once

class QWidget;

// Internal links between the frame helper and the constraint solver.
namespace platform::ui::detail {

// Makes `parent` re-apply its children's autoresizing and constraints whenever it changes size.
void watchSubviewLayout(QWidget *parent);
// Solves the active anchor constraints whose constrained views are children of `host`.
void solveConstraints(QWidget *host);
// True when an active constraint places `view` (autoresizing then leaves it alone).
bool isPlacedByConstraints(const QWidget *view);

} // namespace platform::ui::detail
