// The window "main": a GTK window holding a WebKit web view that shows the
// page from the program's own loopback address.
#ifdef VRL_WITH_WEBKIT
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/download_destination.h"
#include "app/main_window.h"
#include "platform/shell/app_folders.h"

namespace vrl::app {

namespace {

// The page's downloads (review JSON, a map PNG without the desktop save) land
// in the user's Downloads folder under a free name, never over a file.
gboolean decide_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  // A missing folder's error is carried into `path`, so both failures leave through the one branch
  // below. A null suggestion becomes "", which ends up as the name "download".
  auto downloads = shell::downloads_folder();
  auto path = downloads ? free_download_path(*downloads, suggested ? suggested : "")
                        : Result<std::filesystem::path>(fail(downloads.error()));
  if (!path) {
    std::fprintf(stderr, "VRL download refused: %s\n", path.error().c_str());
    webkit_download_cancel(download);
    // TRUE tells WebKit the destination is settled here, so its default handler does not run after
    // the cancel.
    return TRUE;
  }
  // Escapes the path as a file URI, a space becoming %20; null when the path is not absolute.
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The free name was only looked up, not reserved, so another program can still take it before
  // WebKit creates the file.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination), nullptr);
}

gboolean quit_main_loop(gpointer) {
  gtk_main_quit();
  // Removes the idle source after one run; otherwise it would fire again on each idle pass.
  return G_SOURCE_REMOVE;
}

class GtkMainWindow : public WindowLoop {
 public:
  GtkMainWindow(const AppConfig& config, const std::filesystem::path& web_data_folder) {
    std::string data = (web_data_folder / "data").string();
    std::string cache = (web_data_folder / "cache").string();
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    // The context holds its own reference to the storage, so the constructor's is dropped.
    g_object_unref(storage);
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::string title(config.main_window.title);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.main_window.width, config.main_window.height);
    GdkGeometry minimum{};
    minimum.min_width = config.main_window.min_width;
    minimum.min_height = config.main_window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    // Closing the window destroys it, which ends gtk_main and lets run() return.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);
    // The container takes over the view's floating reference, so the view is not unreferenced
    // here.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }

  void show_page(const std::string& address) override {
    webkit_web_view_load_uri(view_, address.c_str());
    gtk_widget_show_all(window_);
  }

  void run() override { gtk_main(); }

  // gtk_main_quit has to run on the loop's own thread, while g_idle_add may be called from any. A
  // quit that comes before run() stays queued and ends the loop soon after it starts.
  void quit() override { g_idle_add(quit_main_loop, nullptr); }

 private:
  // Both pointers are borrowed: GTK owns the top-level window and the window owns the view.
  // Closing the window destroys both, so show_page must not be called after that.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

bool display_named() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as unset.
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

bool window_support_built() { return true; }

Result<std::unique_ptr<WindowLoop>> open_main_window(const AppConfig& config,
                                                     const std::filesystem::path& web_data_folder) {
  // GTK is not touched when no display is named. gtk_init_check reports a display that cannot be
  // opened, where gtk_init would end the program.
  if (!display_named() || !gtk_init_check(nullptr, nullptr)) return std::unique_ptr<WindowLoop>();
  return std::unique_ptr<WindowLoop>(new GtkMainWindow(config, web_data_folder));
}

}  // namespace vrl::app
#endif
