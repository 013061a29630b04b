// The application: windows with their web views, the app's own scheme, commands from the pages,
// events to them, plugins and the event loop.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "message.h"
#include "shell_internal.h"
#include "window_host.h"
// After the Windows headers, whose TRUE and FALSE GLib then keeps.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

namespace {

class AppImpl;

constexpr const char* automation_watch_script = R"JS(
window.__fehler = [];
window.addEventListener("error", (e) => window.__fehler.push("error: " + e.message + " at " + e.filename + ":" + e.lineno));
window.addEventListener("unhandledrejection", (e) => window.__fehler.push("unhandled rejection: " + String(e.reason)));
document.addEventListener("securitypolicyviolation", (e) => window.__fehler.push("policy: " + e.violatedDirective + " " + e.blockedURI));
)JS";

bool automation_requested() {
  const char* value = std::getenv("MORVO_AUTOMATION");
  return value && std::string_view(value) == "1";
}

// A request's answer, handed back to the page through the main queue.
class PageReply : public Reply {
 public:
  PageReply(MainQueue& queue, WebKitScriptMessageReply* reply, JSCContext* context)
      : queue_(queue), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() override {
    if (!answered_) reject("\"no answer\"");
  }
  void resolve(std::string json) override { send("{\"ok\":true,\"value\":" + json + "}"); }
  void reject(std::string json) override { send("{\"ok\":false,\"error\":" + json + "}"); }

 private:
  void send(std::string text) {
    if (answered_.exchange(true)) return;
    queue_.post([reply = reply_, context = context_, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  MainQueue& queue_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

class WindowImpl : public Window, public win32::WindowHost {
 public:
  WindowImpl(AppImpl& app, const WindowConfig& config);
  ~WindowImpl() override;

  const std::string& label() const override { return config_.label; }
  std::optional<HWND> native_handle() const override {
    if (!hwnd_) return std::nullopt;
    return hwnd_;
  }
  void show() override { gtk_widget_show(window_); }
  void hide() override { gtk_widget_hide(window_); }
  void focus() override { gtk_window_present(GTK_WINDOW(window_)); }
  bool visible() const override { return gtk_widget_get_visible(window_); }
  int scale_factor() const override { return scale_.load(); }

  // win32::WindowHost
  int scale_factor() override { return scale_.load(); }
  void show_icons(const win32::IconImage* big, const win32::IconImage* small) override;

  void deliver(std::string_view event, const std::string& payload);
  WebKitWebView* view() const { return view_; }
  GtkWidget* toplevel() const { return window_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext* drag, gint x, gint y, GtkSelectionData* data, guint, guint,
                           gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint, gpointer self);
  void handle(const std::string& text, std::unique_ptr<Reply> reply);
  void emit_drop();

  AppImpl& app_;
  WindowConfig config_;
  std::string token_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  HWND hwnd_ = nullptr;
  std::atomic<int> scale_{1};
  // The files of the drag under way, kept from the motion until the drop.
  GdkDragContext* drag_ = nullptr;
  std::vector<std::string> drag_uris_;
  bool drop_pending_ = false;
  int drop_x_ = 0, drop_y_ = 0;
};

class AppImpl : public App {
 public:
  AppImpl(Context context, std::vector<Plugin> plugins,
          std::unordered_map<std::type_index, std::shared_ptr<void>> state, std::function<void(App&)> setup,
          CommandHandler handler)
      : context_(std::move(context)),
        plugins_(std::move(plugins)),
        setup_(std::move(setup)),
        handler_(std::move(handler)) {
    state_ = std::move(state);
    automation_ = automation_requested();
    web_context_ = persistent_context();
    set_languages(web_context_);
    webkit_web_context_register_uri_scheme(web_context_, "morvo", &AppImpl::on_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "morvo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "morvo");
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&AppImpl::on_automation), this);
    }
  }

  Window* get_webview_window(std::string_view label) override {
    for (auto& window : windows_)
      if (window->label() == label) return window.get();
    return nullptr;
  }

  void emit(std::string_view event, std::string payload_json) override {
    if (!nlohmann::json::accept(payload_json)) return;  // only well-formed JSON is put into a page
    queue_.post([this, event = std::string(event), payload = std::move(payload_json)] {
      for (auto& window : windows_) window->deliver(event, payload);
    });
  }

  void post(std::function<void()> work) override { queue_.post(std::move(work)); }
  void exit() override {
    post([] { gtk_main_quit(); });
  }

  void start() {
    for (const auto& config : context_.windows) {
      windows_.push_back(std::make_unique<WindowImpl>(*this, config));
      for (auto& plugin : plugins_)
        if (plugin.on_window_ready) plugin.on_window_ready(*windows_.back());
    }
    if (setup_) setup_(*this);
    run_event({RunEventKind::Ready, {}, 1});
  }

  void run_event(const RunEvent& event) {
    for (auto& plugin : plugins_)
      if (plugin.on_event) plugin.on_event(*this, event);
  }

  void window_destroyed(WindowImpl& window) {
    run_event({RunEventKind::WindowDestroyed, window.label(), window.scale_factor()});
    bool open = false;
    for (auto& other : windows_) open |= other.get() != &window && other->view() != nullptr;
    if (!open) gtk_main_quit();
  }

  // One message from a page: the program's command, or a shell operation it is allowed to use.
  void operation(WindowImpl& window, PageMessage message, std::unique_ptr<Reply> reply) {
    const std::string& op = message.op;
    if (op == "invoke") {
      Request request{message.command, std::move(message.args), std::move(reply)};
      if (!handler_ || !handler_(*this, std::move(request)))
        // NOLINTNEXTLINE(bugprone-use-after-move): the handler takes the request only when it returns true
        if (request.reply) request.reply->reject(nlohmann::json("command " + message.command + " not found").dump());
      return;
    }
    const auto& allowed = config_of(window).permissions;
    if (std::find(allowed.begin(), allowed.end(), op) == allowed.end()) {
      reply->reject(nlohmann::json(op + " not allowed").dump());
      return;
    }
    if (op == "window.show" || op == "window.hide" || op == "window.focus") {
      if (op == "window.show") window.show();
      if (op == "window.hide") window.hide();
      if (op == "window.focus") window.focus();
      reply->resolve("null");
      return;
    }
    for (auto& plugin : plugins_)
      if (auto it = plugin.operations.find(op); it != plugin.operations.end()) {
        it->second(*this, window, message.args, std::move(reply));
        return;
      }
    reply->reject(nlohmann::json(op + " not found").dump());
  }

  const WindowConfig& config_of(const Window& window) const {
    for (const auto& config : context_.windows)
      if (config.label == window.label()) return config;
    return context_.windows.front();
  }

  const Context& context() const { return context_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  MainQueue& queue() { return queue_; }
  WebKitWebContext* web_context() const { return web_context_; }
  bool automation() const { return automation_; }

 private:
  // The web view speaks the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as the system's
  // web view takes the user's display language, also where no locale of that language is installed.
  static void set_languages(WebKitWebContext* context) {
    std::vector<std::string> tags;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) {
      std::string tag = *name;
      if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
      std::replace(tag.begin(), tag.end(), '_', '-');
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    if (tags.empty()) return;
    std::vector<const gchar*> list;
    list.reserve(tags.size() + 1);
    for (const auto& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }

  static WebKitWebContext* persistent_context() {
    std::string data = std::string(g_get_user_data_dir()) + "/morvo";
    std::string cache = std::string(g_get_user_cache_dir()) + "/morvo";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<AppImpl*>(self);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> body;
    if (uri.starts_with(app_origin)) body = unpack_asset(app->context_, path);
    if (!body) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    std::string type(media_type(path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (type == "text/html")
      soup_message_headers_append(headers, "Content-Security-Policy", page_policy(app->context_).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<AppImpl*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       auto* app = static_cast<AppImpl*>(self);
                       return app->windows_.empty() ? nullptr : app->windows_.front()->view();
                     }),
                     self);
  }

  Context context_;
  std::vector<Plugin> plugins_;
  std::function<void(App&)> setup_;
  CommandHandler handler_;
  MainQueue queue_;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  std::vector<std::unique_ptr<WindowImpl>> windows_;
};

GdkPixbuf* pixbuf_of(const uint8_t* rgba, int width, int height) {
  GBytes* bytes = g_bytes_new(rgba, size_t(width) * size_t(height) * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

WindowImpl::WindowImpl(AppImpl& app, const WindowConfig& config) : app_(app), config_(config) {
  char* token = g_uuid_string_random();
  token_ = token;
  g_free(token);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  const Context& context = app.context();
  if (context.icon_width > 0 &&
      context.icon_rgba.size() == size_t(context.icon_width) * size_t(context.icon_height) * 4) {
    GdkPixbuf* icon = pixbuf_of(context.icon_rgba.data(), context.icon_width, context.icon_height);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allowed[] = {"morvo://app/*", nullptr};
  std::string script = bridge_script(token_, config.label, app.plugins());
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  if (app.automation()) {
    // For the tests that drive the page: its script errors, unhandled rejections and policy
    // violations from the first moment on, kept in window.__fehler.
    WebKitUserScript* waechter = webkit_user_script_new(automation_watch_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, waechter);
    webkit_user_script_unref(waechter);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "shell", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::shell", G_CALLBACK(&WindowImpl::on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       app.automation() ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GdkRGBA background{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                     config.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WindowImpl::on_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WindowImpl::on_create), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&WindowImpl::on_drag_data), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&WindowImpl::on_drag_drop), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&WindowImpl::on_scale), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&WindowImpl::on_destroy), this);
  scale_ = gtk_widget_get_scale_factor(window_);
  hwnd_ = win32::register_window(*this);

  webkit_web_view_load_uri(view_, (std::string(app_origin) + config.url).c_str());
  if (config.visible) show();
}

WindowImpl::~WindowImpl() {
  if (hwnd_) win32::unregister_window(hwnd_);
}

void WindowImpl::show_icons(const win32::IconImage* big, const win32::IconImage* small) {
  std::vector<win32::IconImage> icons;
  for (const auto* icon : {small, big})
    if (icon) icons.push_back(*icon);
  app_.post([this, icons = std::move(icons)] {
    if (!view_) return;
    GList* list = nullptr;
    for (const auto& icon : icons) list = g_list_append(list, pixbuf_of(icon.rgba.data(), icon.width, icon.height));
    gtk_window_set_icon_list(GTK_WINDOW(window_), list);
    g_list_free_full(list, g_object_unref);
  });
}

void WindowImpl::deliver(std::string_view event, const std::string& payload) {
  if (!view_) return;
  std::string script = "window.__shell_deliver && window.__shell_deliver(" + nlohmann::json(token_).dump() + "," +
                       nlohmann::json(event).dump() + "," + payload + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* window = static_cast<WindowImpl*>(self);
  auto answer = std::make_unique<PageReply>(window->app_.queue(), reply, jsc_value_get_context(value));
  // Only the app's own page may talk to the shell.
  const char* uri = window->view_ ? webkit_web_view_get_uri(window->view_) : nullptr;
  if (!uri || !std::string_view(uri).starts_with(app_origin) || !jsc_value_is_string(value)) {
    answer->reject("\"refused\"");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  window->handle(message, std::move(answer));
  return TRUE;
}

void WindowImpl::handle(const std::string& text, std::unique_ptr<Reply> reply) {
  std::optional<PageMessage> message = decode_message(text, token_);
  if (!message) {
    reply->reject("\"refused\"");
    return;
  }
  app_.operation(*this, std::move(*message), std::move(reply));
}

gboolean WindowImpl::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer) {
  WebKitURIRequest* request = nullptr;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      request = webkit_navigation_action_get_request(
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      break;
    default:  // new windows
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && std::string_view(uri).starts_with(app_origin))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WindowImpl::on_scale(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<WindowImpl*>(self);
  window->scale_ = gtk_widget_get_scale_factor(window->window_);
  window->app_.run_event({RunEventKind::ScaleFactorChanged, window->label(), window->scale_.load()});
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WindowImpl*>(self);
  window->app_.window_destroyed(*window);
  window->view_ = nullptr;
  if (window->hwnd_) win32::unregister_window(window->hwnd_);
  window->hwnd_ = nullptr;
}

void WindowImpl::on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint,
                              gpointer self) {
  auto* window = static_cast<WindowImpl*>(self);
  window->drag_ = drag;
  window->drag_uris_.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) window->drag_uris_.emplace_back(*uri);
    g_strfreev(uris);
  }
  if (window->drop_pending_) window->emit_drop();
}

gboolean WindowImpl::on_drag_drop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint, gpointer self) {
  auto* window = static_cast<WindowImpl*>(self);
  window->drop_x_ = x;
  window->drop_y_ = y;
  window->drop_pending_ = true;
  if (window->drag_ == drag) window->emit_drop();  // the web view fetched the files while the drag moved
  return FALSE;                                    // the web view goes on with its own handling
}

void WindowImpl::emit_drop() {
  drop_pending_ = false;
  drag_ = nullptr;
  std::vector<std::string> uris;
  uris.swap(drag_uris_);
  if (!uris.empty()) app_.emit("shell:drop", drop_payload(uris, drop_x_, drop_y_));
}

}  // namespace

GtkWidget* toplevel_of(Window& window) { return static_cast<WindowImpl&>(window).toplevel(); }

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(std::function<void(App&)> callback) {
  setup_ = std::move(callback);
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

std::unique_ptr<App> Builder::build(Context context, std::string& error) {
  if (context.windows.empty()) {
    error = "the context has no window";
    return nullptr;
  }
  for (const auto& window : context.windows)
    if (!unpack_asset(context, "/" + window.url)) {
      error = "the start page " + window.url + " is not among the assets";
      return nullptr;
    }
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  return std::make_unique<AppImpl>(std::move(context), std::move(plugins_), std::move(state_), std::move(setup_),
                                   std::move(handler_));
}

void run(App& app) {
  auto& impl = static_cast<AppImpl&>(app);
  impl.start();
  gtk_main();
  impl.run_event({RunEventKind::Exit, {}, 1});
}

}  // namespace shell
