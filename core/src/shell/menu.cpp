/*
 * Builds the GTK menu bar from constant item tables and answers activations of its items.
 * build_menu makes the default bar first, then edits the File and Edit submenus in place: the
 * page's items go in at the top, and in Edit they replace the default Undo and Redo. Each item
 * other than a separator carries its id as object data. One shared handler reads that id and
 * offers it to handle_menu_event, which forwards "session-" ids to the page, then to
 * run_standard_action, which carries out the shell's own. The two sets of ids do not overlap, so
 * an activation has one effect.
 */
#include "shell/menu.hpp"

#include <string>
#include <vector>

#include "json/writer.hpp"

namespace pelmora::shell {
namespace {

// Who answers an item's key: the shell, through a GTK accelerator that runs before the page
// sees the key, or the page, which applies its own rules (nothing while a page dialog is
// open) and so gets the key untouched; the menu then only shows it.
enum class KeyOwner { Shell, Page };

// The views point at string literals, so they stay valid for the whole run; make_item copies the
// text that GTK has to keep.
struct ItemSpec {
  std::string_view id;
  std::string_view text;
  std::string_view accelerator;  // GTK accelerator text, "" for none
  KeyOwner key_owner = KeyOwner::Shell;
};

// The title is also the key by which build_menu finds the submenu, so a change to "File" or "Edit"
// must be made in both places.
struct SubmenuSpec {
  std::string_view title;
  std::vector<ItemSpec> items;  // an empty id is a separator
};

// The shell's default menu, before the page's items go in.
const std::vector<SubmenuSpec>& default_menu() {
  // Undo and Redo must stay the first two entries of Edit: build_menu removes them by position,
  // not by id.
  static const std::vector<SubmenuSpec> menu = {
      {"File", {{"close-window", "Close Window", "<Control>w"}, {"quit", "Quit", "<Control>q"}}},
      {"Edit",
       {{"undo", "Undo", "<Control>z"},
        {"redo", "Redo", "<Control><Shift>z"},
        {"", "", ""},
        {"cut", "Cut", "<Control>x"},
        {"copy", "Copy", "<Control>c"},
        {"paste", "Paste", "<Control>v"},
        {"select-all", "Select All", "<Control>a"}}},
  };
  return menu;
}

// The "session-" prefix of these ids is what makes handle_menu_event forward them.
const std::vector<ItemSpec> EDIT_SESSION_ITEMS = {
    {"session-undo", "Undo", "<Control>z", KeyOwner::Page},
    {"session-redo", "Redo", "<Control><Shift>z", KeyOwner::Page},
};
const std::vector<ItemSpec> FILE_SESSION_ITEMS = {
    {"session-new", "New Project", "<Control>n", KeyOwner::Page},
    {"session-open", "Open Session\u2026", "<Control>o", KeyOwner::Page},
    {"session-save", "Save Session", "<Control>s", KeyOwner::Page},
    {"session-save-as", "Save Session As\u2026", "<Control><Shift>s", KeyOwner::Page},
};

constexpr const char* ID_KEY = "pelmora-menu-id";
constexpr const char* TITLE_KEY = "pelmora-menu-title";

// The standard actions of the default items; the page's items have none.
void run_standard_action(Shell& shell, std::string_view id) {
  // This asks the window to close as its close button would, so a delete-event handler still has
  // its say.
  if (id == "close-window") {
    gtk_window_close(shell.window);
  } else if (id == "quit") {
    request_exit(shell, 0);
  } else if (shell.view != nullptr) {
    // An id outside this table, such as "session-save", gives null and does nothing, which lets
    // on_activate pass every id through here.
    const char* command = id == "undo"         ? WEBKIT_EDITING_COMMAND_UNDO
                          : id == "redo"       ? WEBKIT_EDITING_COMMAND_REDO
                          : id == "cut"        ? WEBKIT_EDITING_COMMAND_CUT
                          : id == "copy"       ? WEBKIT_EDITING_COMMAND_COPY
                          : id == "paste"      ? WEBKIT_EDITING_COMMAND_PASTE
                          : id == "select-all" ? WEBKIT_EDITING_COMMAND_SELECT_ALL
                                               : nullptr;
    if (command != nullptr) webkit_web_view_execute_editing_command(shell.view, command);
  }
}

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // make_item stores the id before it connects this handler, so the pointer is not null. The copy
  // keeps the id usable even if a handler destroys the item.
  const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ID_KEY));
  handle_menu_event(*shell, id);
  run_standard_action(*shell, id);
}

// The new widget has a floating reference, which the menu takes over when the item is appended or
// inserted.
GtkWidget* make_item(Shell& shell, GtkAccelGroup* accelerators, const ItemSpec& spec) {
  if (spec.id.empty()) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(spec.text).c_str());
  g_object_set_data_full(G_OBJECT(item), ID_KEY, g_strdup(std::string(spec.id).c_str()), g_free);
  if (!spec.accelerator.empty()) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(std::string(spec.accelerator).c_str(), &key, &modifiers);
    if (spec.key_owner == KeyOwner::Shell) {
      gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    } else {
      // The cast relies on the item having been made with a label, which gives it a GtkAccelLabel
      // as its child.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
    }
  }
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), &shell);
  return item;
}

GtkWidget* build_default_menu(Shell& shell, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : default_menu()) {
    GtkWidget* top = gtk_menu_item_new_with_label(std::string(submenu.title).c_str());
    g_object_set_data_full(G_OBJECT(top), TITLE_KEY, g_strdup(std::string(submenu.title).c_str()),
                           g_free);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const auto& spec : submenu.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(shell, accelerators, spec));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

// Destroying a widget also takes it out of its menu, so a second call removes what was the second
// item. The list is a copy and is freed apart from the widgets.
void remove_first_item(GtkWidget* menu) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  if (children != nullptr) gtk_widget_destroy(GTK_WIDGET(children->data));
  g_list_free(children);
}

// The rising position keeps the table's order above what is already there: two items land at 0 and
// 1, and the former first item moves to 2.
void insert_items(Shell& shell, GtkAccelGroup* accelerators, GtkWidget* menu,
                  const std::vector<ItemSpec>& items) {
  int position = 0;
  for (const auto& spec : items) {
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu), make_item(shell, accelerators, spec), position++);
  }
}

}  // namespace

GtkWidget* build_menu(Shell& shell, GtkAccelGroup* accelerators) {
  GtkWidget* bar = build_default_menu(shell, accelerators);
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* entry = tops; entry != nullptr; entry = entry->next) {
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry->data));
    if (menu == nullptr) continue;
    const auto* title = static_cast<const char*>(g_object_get_data(G_OBJECT(entry->data), TITLE_KEY));
    const std::string_view name = title != nullptr ? title : "";
    if (name == "Edit") {
      // Removal has to come before insertion, or it would take out the session items just added.
      // Edit then starts with session-undo, session-redo and the separator.
      remove_first_item(menu);
      remove_first_item(menu);
      insert_items(shell, accelerators, menu, EDIT_SESSION_ITEMS);
    }
    if (name == "File") insert_items(shell, accelerators, menu, FILE_SESSION_ITEMS);
  }
  g_list_free(tops);
  return bar;
}

// "session-quit" is tested first because it also has the general prefix. Other session ids travel
// as a JSON string in the payload, and ids without the prefix are ignored here.
void handle_menu_event(Shell& shell, std::string_view id) {
  if (id == "session-quit") {
    emit_event(shell, "session-close-requested", "null");
  } else if (id.size() >= 8 && id.substr(0, 8) == "session-") {
    std::string payload;
    json::append_string(payload, id);
    emit_event(shell, "session-menu", payload);
  }
}

}  // namespace pelmora::shell
