/* A bare WebKitGTK window showing one page, the baseline of bench_memory: what
 * the page costs in WebKit alone, without the program around it. Covers the
 * primary monitor, as the program's main window does, and writes "loaded" to
 * the flag file once the page has loaded.
 *
 *   bench_bare_webview <page address> <flag file>
 */
#include <webkit2/webkit2.h>

static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer flagFile) {
  if (event == WEBKIT_LOAD_FINISHED) g_file_set_contents(flagFile, "loaded", -1, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) return 2;
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), area.x, area.y);
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), argv[2]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
