#pragma once

#include <functional>

// The main window's File, Run and View menus and its About item, switched off
// while a secondary window (import, data, graph) is shown. The main window
// registers the switch; without one (tests of a single window) it does nothing.
void EnableMainMenus(bool enabled);
void SetMainMenusSwitch(std::function<void(bool)> menusSwitch);

// One secondary window's share of that switch: Off when it is shown, On when
// it goes away. Each passes to the switch only when it changes something, so
// a repeated show or close does not switch the menus twice.
class MainMenusWhileShown {
 public:
  void Off() {
    if (off_) return;
    off_ = true;
    EnableMainMenus(false);
  }
  void On() {
    if (!off_) return;
    off_ = false;
    EnableMainMenus(true);
  }

 private:
  bool off_ = false;
};
