/*
 * Works out where the window goes for a requested size; it touches no window, so the caller has to
 * apply the plan.
 */
#include "shell/change_size.h"

namespace korvela {

ChangeSizePlan PlanChangeSize(int width, int height, int monitorWidth, int monitorHeight, WindowPoint historyPos,
                              WindowPoint currentPos) {
  ChangeSizePlan plan;
  if (width == 0 || height == 0 || width == monitorWidth || height == monitorHeight) {
    plan.coverMonitor = true;
    plan.historyPos = currentPos;
    return plan;
  }
  WindowPoint p = historyPos;
  // On a monitor 1920 wide, a width of 800 at x 1200 would end at 2000, so x becomes 1110.
  if (p.x == -1 || p.x + width >= monitorWidth) p.x = monitorWidth - width - 10;
  if (p.y == -1) p.y = 10;
  else if (p.y + height >= monitorHeight) p.y = monitorHeight - height - 10;
  plan.historyPos = p;
  plan.rect = {p.x, p.y, width, height};
  return plan;
}

}  // namespace korvela
