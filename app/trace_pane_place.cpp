/*
 * Returns the first placement, tried in a fixed order, that fits the pane beside the owner's frame
 * within the screen's free area.
 */
#include "app/trace_pane_place.h"

#include <algorithm>

namespace ethconf {

QRect TracePanePlace(const QRect& owner, const QSize& pane, const QRect& available) {
  // The size is cut to the free area first, so no returned rectangle exceeds it.
  const int width = std::min(pane.width(), available.width());
  const int height = std::min(pane.height(), available.height());
  // Lined up with the owner's left edge, moved in as far as the free area asks.
  const int x = std::clamp(owner.left(), available.left(), available.right() + 1 - width);
  const int roomBelow = available.bottom() - owner.bottom();
  const int roomAbove = owner.top() - available.top();
  if (roomBelow >= height) {
    return {x, owner.bottom() + 1, width, height};
  }
  if (roomAbove >= height) {
    return {x, owner.top() - height, width, height};
  }
  const int besideY = std::clamp(owner.top(), available.top(), available.bottom() + 1 - height);
  if (available.right() - owner.right() >= width) {
    return {owner.right() + 1, besideY, width, height};
  }
  if (owner.left() - available.left() >= width) {
    return {owner.left() - width, besideY, width, height};
  }
  // Free area rows 0..999, owner rows 100..949: 50 rows below and 100 above, so room 100 is under
  // 120 and the pane goes to rows 660..999.
  const int room = std::max(roomBelow, roomAbove);
  if (room >= kTracePaneMinHeight) {
    return roomBelow >= roomAbove ? QRect(x, owner.bottom() + 1, width, room)
                                  : QRect(x, available.top(), width, room);
  }
  return {x, available.bottom() + 1 - height, width, height};
}

}  // namespace ethconf
