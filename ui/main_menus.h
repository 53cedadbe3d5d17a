#pragma once

#include <functional>

// The main window's File, Run and View menus and its About item, switched off
// while a secondary window (import, data, graph) is shown. The main window
// registers the switch; without one (tests of a single window) it does nothing.
void EnableMainMenus(bool enabled);
void SetMainMenusSwitch(std::function<void(bool)> menusSwitch);
