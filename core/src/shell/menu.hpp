#pragma once
// The window's menu bar: the default File and Edit menus with the page's session items
// added, and the handler that forwards the session items to the page as events.

#include <gtk/gtk.h>

#include <string_view>

#include "shell/shell.hpp"

namespace pelmora::shell {

GtkWidget* build_menu(Shell& shell, GtkAccelGroup* accelerators);

void handle_menu_event(Shell& shell, std::string_view id);

}  // namespace pelmora::shell
