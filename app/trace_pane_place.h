#pragma once
// Where the trace pane goes on the screen: beside its window, wholly inside the screen's free
// area (without the task bar).

#include <QRect>
#include <QSize>

namespace ethconf {

// The lowest pane that still shows some lines of the trace and its buttons.
inline constexpr int kTracePaneMinHeight = 120;

// The pane's frame for the owner's frame and the pane's own frame size, on a screen whose free
// area is available: below the owner when it fits there; otherwise above it; otherwise beside
// it (right, then left); otherwise below or above, wherever there is more room, as tall as that
// room (not lower than kTracePaneMinHeight); and when not even that fits, at the bottom of the
// free area over the owner. Never wider or taller than the free area.
QRect TracePanePlace(const QRect& owner, const QSize& pane, const QRect& available);

}  // namespace ethconf
