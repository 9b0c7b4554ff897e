#pragma once

#include <QString>

// Compares dotted version texts position by position as integers, up to the longer count of
// pieces (a missing piece counts as 0). A null text is never greater, nor is anything greater
// than it; equal positions give false ("1.2" is not greater than "1.2.0").
bool AFVersionIsGreaterThan(const QString &a, const QString &b);
