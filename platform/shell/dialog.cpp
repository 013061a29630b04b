// The folder and file dialog of the page: the desktop's own file chooser.

#include "shell_internal.h"
#include "window_host.h"
// After the Windows headers, whose TRUE and FALSE GLib then keeps.
#include <gtk/gtk.h>

namespace shell {

namespace {

struct OpenDialog {
  GtkFileChooserNative* chooser;
  std::unique_ptr<Reply> reply;
  bool multiple;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  nlohmann::json paths = nlohmann::json::array();
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      std::string path = win32::windows_path_of(static_cast<const char*>(item->data));
      if (!path.empty()) paths.push_back(path);
    }
    g_slist_free_full(files, g_free);
  }
  if (paths.empty())
    open->reply->resolve("null");
  else
    open->reply->resolve(open->multiple ? paths.dump() : paths[0].dump());
  g_object_unref(open->chooser);
}

// An option of the page's call, when it is there with the right type.
const nlohmann::json* option(const nlohmann::json& args, const char* key, nlohmann::json::value_t type) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it != args.end() && it->type() == type ? &*it : nullptr;
}

void open_dialog(App&, Window& window, const nlohmann::json& args, std::unique_ptr<Reply> reply) {
  using type = nlohmann::json::value_t;
  const nlohmann::json* directory_option = option(args, "directory", type::boolean);
  const nlohmann::json* multiple_option = option(args, "multiple", type::boolean);
  const nlohmann::json* title_option = option(args, "title", type::string);
  bool directory = directory_option && directory_option->get<bool>();
  bool multiple = multiple_option && multiple_option->get<bool>();
  std::string title =
      title_option ? title_option->get<std::string>() : (directory ? "Choose a folder" : "Choose a file");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(toplevel_of(window)),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* open = new OpenDialog{chooser, std::move(reply), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

Plugin dialog_plugin() {
  Plugin plugin;
  plugin.name = "dialog";
  plugin.script = R"JS(
  shell.dialog = Object.freeze({ open: (options) => call("dialog.open", { args: options === undefined ? {} : options }) });
)JS";
  plugin.operations["dialog.open"] = open_dialog;
  return plugin;
}

}  // namespace shell
