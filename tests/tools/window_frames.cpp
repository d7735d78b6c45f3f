// Watches a window from the moment it is shown: waits up to WAIT_MS for a
// viewable window titled TITLE, then reads its pixels from the X server every
// few milliseconds for WATCH_MS, printing one JSON line per frame: {"ms":
// since the tool started, "mean": [r, g, b] (0..255), "light": share of pixels brighter
// than mid-grey}. Exit 1 when no such window appeared.
//   quarrytide-window-frames TITLE WAIT_MS WATCH_MS

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool has_title(Display* dpy, Window w, const char* title) {
  char* name = nullptr;
  bool same = XFetchName(dpy, w, &name) && name && std::strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

bool viewable(Display* dpy, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// The first viewable window with the title, searched below `w`.
Window find_window(Display* dpy, Window w, const char* title, int depth = 0) {
  if (depth > 0 && has_title(dpy, w, title) && viewable(dpy, w)) return w;
  if (depth > 3) return 0;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(dpy, children[i], title, depth + 1);
  if (children) XFree(children);
  return found;
}

bool print_frame(Display* dpy, Window w, long ms) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.width <= 0 || a.height <= 0) return false;
  XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
  if (!img) return false;
  double r = 0, g = 0, b = 0;
  long n = 0, light = 0;
  for (int y = 0; y < a.height; y += 4)
    for (int x = 0; x < a.width; x += 4) {
      unsigned long p = XGetPixel(img, x, y);
      double pr = static_cast<double>((p & img->red_mask) >> 16), pg = static_cast<double>((p & img->green_mask) >> 8),
             pb = static_cast<double>(p & img->blue_mask);
      r += pr;
      g += pg;
      b += pb;
      if (0.2126 * pr + 0.7152 * pg + 0.0722 * pb > 127.5) ++light;
      ++n;
    }
  XDestroyImage(img);
  std::printf("{\"ms\":%ld,\"mean\":[%.1f,%.1f,%.1f],\"light\":%.4f}\n", ms, r / n, g / n, b / n,
              static_cast<double>(light) / n);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TITLE WAIT_MS WATCH_MS\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const auto begun = Clock::now();
  const auto wait_until = Clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window w = 0;
  while (!w && Clock::now() < wait_until) {
    w = find_window(dpy, DefaultRootWindow(dpy), title);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!w) return 1;
  const auto shown = Clock::now();
  const auto until = shown + std::chrono::milliseconds(std::atol(argv[3]));
  while (Clock::now() < until) {
    long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    print_frame(dpy, w, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XCloseDisplay(dpy);
  return 0;
}
