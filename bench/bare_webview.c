/* The baseline of the launch and memory benchmarks: a bare WebKitGTK window
 * covering the primary monitor, as the program's main window does, showing one
 * page and nothing else. Prints "begin <monotonic ms>" on entering main and
 * "loaded <monotonic ms>" when the page has loaded (and then writes "loaded" to
 * the flag file, when one is named); runs until killed.
 *
 *   bench_bare_webview <page address> [flag file]
 */
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer flagFile) {
  (void)view;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("loaded %.3f\n", NowMs());
  fflush(stdout);
  if (flagFile != NULL) g_file_set_contents(flagFile, "loaded", -1, NULL);
}

int main(int argc, char** argv) {
  printf("begin %.3f\n", NowMs());
  fflush(stdout);
  gtk_init(&argc, &argv);
  if (argc != 2 && argc != 3) return 2;
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), area.x, area.y);
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), argc == 3 ? argv[2] : NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
