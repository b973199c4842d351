// Kept apart: the X11 headers' macros clash with GoogleTest's names.
#include "x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

namespace korvela::test {
namespace {

// The display that programs started by the test use ($DISPLAY). It is GDK's own
// unless the test process has set up more than one virtual display.
GdkDisplay* ScreenDisplay() {
  // The initialiser runs once, on the first call, so the chosen display and any connection opened
  // here last for the whole process. A later change of DISPLAY is not noticed.
  static GdkDisplay* const display = [] {
    GdkDisplay* own = gdk_display_get_default();
    const char* name = g_getenv("DISPLAY");
    // The names are compared as text: with GDK on ":1", a DISPLAY of ":1.0" counts as another
    // display and gets its own connection.
    if (name == nullptr || (own != nullptr && g_strcmp0(gdk_display_get_name(own), name) == 0)) return own;
    GdkDisplay* opened = gdk_display_open(name);
    return opened != nullptr ? opened : own;
  }();
  return display;
}

Display* TheDisplay() { return gdk_x11_display_get_xdisplay(ScreenDisplay()); }

}  // namespace

// Window 0, or one the server no longer knows, gives a default XPlace: not viewable and all zeros.
XPlace PlaceOfXWindow(uint64_t window) {
  XPlace place;
  Display* display = TheDisplay();
  GdkDisplay* gdk = ScreenDisplay();
  // A window can vanish between being listed and being asked about. Without the trap, the
  // resulting X error would end the test process; with it, the calls below just return 0.
  gdk_x11_display_error_trap_push(gdk);
  XWindowAttributes attributes{};
  Window child = 0;
  int x = 0, y = 0;
  // The window's own corner (0, 0) is translated to the root because attributes.x and attributes.y
  // are relative to the parent, which need not be the root.
  const bool known = window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
                     XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
  gdk_x11_display_error_trap_pop_ignored(gdk);
  if (!known) return place;
  place.viewable = attributes.map_state == IsViewable;
  place.x = x;
  place.y = y;
  place.width = attributes.width;
  place.height = attributes.height;
  return place;
}

// Only direct children of the root are examined, not the windows nested inside them.
std::vector<uint64_t> TopWindowsOf(int pid) {
  Display* display = TheDisplay();
  GdkDisplay* gdk = ScreenDisplay();
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  std::vector<std::pair<long, uint64_t>> found;  // area, window
  gdk_x11_display_error_trap_push(gdk);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      // A window without the property still answers Success, but with no items, so the result code
      // alone proves nothing.
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data != nullptr) {
        // Xlib hands over format 32 data as C longs, 8 bytes each on 64-bit Linux, hence the read
        // through unsigned long. The format and item tests come first so that the value is read
        // only when there is one.
        const bool ours =
            format == 32 && items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        // This pushes a second error trap inside the one already held; GDK's traps nest, so the
        // inner pop leaves the outer one in force.
        const XPlace place = PlaceOfXWindow(children[i]);
        if (ours && place.viewable) found.emplace_back(static_cast<long>(place.width) * place.height, children[i]);
      }
    }
    if (children != nullptr) XFree(children);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk);
  // XQueryTree lists children from bottom to top, and the stable sort keeps that order among
  // windows of equal area.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<uint64_t> windows;
  for (const auto& f : found) windows.push_back(f.second);
  return windows;
}

void MoveXWindow(uint64_t window, int x, int y) {
  Display* manager = XOpenDisplay(g_getenv("DISPLAY"));
  if (manager == nullptr) return;
  XMoveWindow(manager, window, x, y);
  // Waits until the server has handled the move. The program that owns the window may still have
  // its configure event to process.
  XSync(manager, False);
  XCloseDisplay(manager);
}

// Gives text such as "viewable 800x600+10+20"; a negative position keeps its sign after the plus,
// as in "+-5".
std::string Describe(const XPlace& p) {
  return std::string(p.viewable ? "viewable " : "not viewable ") + std::to_string(p.width) + "x" +
         std::to_string(p.height) + "+" + std::to_string(p.x) + "+" + std::to_string(p.y);
}

ScreenImage CaptureScreen() {
  ScreenImage image;
  Display* display = TheDisplay();
  // Drawing requests still buffered on this connection must reach the server first, or the picture
  // would lack them.
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  // The rectangle must lie within the root, so its size comes from the attributes just read.
  XImage* x = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (x == nullptr) return image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int row = 0; row < image.height; ++row) {
    for (int col = 0; col < image.width; ++col) {
      const unsigned long p = XGetPixel(x, col, row);
      // Normalised through the visual's masks, whatever the depth's layout.
      auto channel = [p](unsigned long mask) {
        // A mask of 0 has no set bit, and the loop below would never find one.
        if (mask == 0) return 0u;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        // For a 5-bit red mask of 0xF800 the shift is 11 and max is 31, so a raw 31 becomes 255
        // and a raw 16 becomes 16 * 255 / 31 = 131.
        const unsigned long max = mask >> shift;
        return static_cast<unsigned>(((p & mask) >> shift) * 255 / max);
      };
      image.pixels[static_cast<size_t>(row) * image.width + col] =
          (channel(x->red_mask) << 16) | (channel(x->green_mask) << 8) | channel(x->blue_mask);
    }
  }
  XDestroyImage(x);
  return image;
}

bool SavePng(const ScreenImage& image, const std::filesystem::path& file) {
  // A failure to make the folder is not reported here; it shows up as a failed write below.
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // RGB24 holds each pixel in a native 32-bit word with the top byte unused, which matches
  // 0x00RRGGBB, so pixels are copied without conversion.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may exceed width * 4, so rows are found by byte offset before the
  // cast.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < image.height; ++row) {
    auto* line = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int col = 0; col < image.width; ++col) line[col] = image.At(col, row);
  }
  // Cairo has to be told that the pixels were changed behind its back.
  cairo_surface_mark_dirty(surface);
  const bool saved = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

ScreenImage Crop(const ScreenImage& image, int x, int y, int width, int height) {
  const int left = std::max(0, x), top = std::max(0, y);
  // The far edges use the unclipped x and y, so x = -5 with width 20 yields columns 0 to 14, not 0
  // to 19.
  const int right = std::min(image.width, x + width), bottom = std::min(image.height, y + height);
  ScreenImage part;
  if (right <= left || bottom <= top) return part;
  part.width = right - left;
  part.height = bottom - top;
  part.pixels.reserve(static_cast<size_t>(part.width) * part.height);
  for (int row = top; row < bottom; ++row) {
    const auto start = image.pixels.begin() + static_cast<long>(row) * image.width;
    part.pixels.insert(part.pixels.end(), start + left, start + right);
  }
  return part;
}

double ShareOfColour(const ScreenImage& image, int x, int y, int width, int height, uint32_t rgb, int tolerance) {
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(image.width, x + width), bottom = std::min(image.height, y + height);
  // No overlap counts as a share of 0, which also keeps the division below from having a zero
  // area.
  if (right <= left || bottom <= top) return 0;
  long near = 0;
  for (int row = top; row < bottom; ++row) {
    for (int col = left; col < right; ++col) {
      const uint32_t p = image.At(col, row);
      bool close = true;
      for (int shift : {16, 8, 0}) {
        // The casts to int keep a negative difference from wrapping round. With the tolerance at
        // 40, 0xD81028 matches 0xFF0000: the channels differ by 39, 16 and 40.
        close = close &&
                std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff)) <= tolerance;
      }
      near += close ? 1 : 0;
    }
  }
  // The divisor is the clipped area, so parts of the rectangle outside the image do not lower the
  // share.
  return static_cast<double>(near) / (static_cast<double>(right - left) * (bottom - top));
}

}  // namespace korvela::test

namespace korvela::test {

// A widget without a parent is its own toplevel. The GdkWindow exists only once that toplevel is
// realized.
uint64_t XidOfToplevel(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(top);
  return window != nullptr ? gdk_x11_window_get_xid(window) : 0;
}

}  // namespace korvela::test
