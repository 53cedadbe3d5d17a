/*
 * Keeps one process-wide menus switch in a function-local static; EnableMainMenus calls it only
 * when one is set.
 */
#include "main_menus.h"

#include <utility>

namespace {
std::function<void(bool)> &Switch() {
  static std::function<void(bool)> menusSwitch;
  return menusSwitch;
}
}  // namespace

void EnableMainMenus(bool enabled) {
  if (Switch()) Switch()(enabled);
}

void SetMainMenusSwitch(std::function<void(bool)> menusSwitch) { Switch() = std::move(menusSwitch); }
