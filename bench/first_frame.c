/* Waits for a viewable top-level window named argv[1] to show a pixel that is not black and
 * prints the time it first did (ms since the epoch); exits 1 after argv[2] ms without one.
 * Polls every 10 ms: much finer than a screenshot tool started per look. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* The viewable window named `name` among the children of `parent` (two levels: a window
 * manager puts the top-level windows into frames of its own). */
static Window find(Display *d, Window parent, const char *name, int depth) {
  Window root, up, *kids = NULL, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; i++) {
    char *title = NULL;
    XWindowAttributes a;
    if (XFetchName(d, kids[i], &title) && title && strcmp(title, name) == 0 &&
        XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
      found = kids[i];
    if (title) XFree(title);
    if (!found && depth > 0) found = find(d, kids[i], name, depth - 1);
  }
  if (kids) XFree(kids);
  return found;
}

static int painted(Display *d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  XImage *img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  int any = 0;
  for (int y = 0; y < img->height && !any; y++) {
    if (img->bits_per_pixel == 32) {
      const unsigned *row = (const unsigned *)(img->data + (long)y * img->bytes_per_line);
      for (int x = 0; x < img->width && !any; x++) any = (row[x] & 0xffffff) != 0;
    } else {
      for (int x = 0; x < img->width && !any; x++) any = (XGetPixel(img, x, y) & 0xffffff) != 0;
    }
  }
  XDestroyImage(img);
  return any;
}

static int ignore_errors(Display *d, XErrorEvent *e) { return 0; }

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  Display *d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(ignore_errors); /* a window may go away while it is looked at */
  long long deadline = now_ms() + atoll(argv[2]);
  struct timespec pause = {0, 10 * 1000000};
  while (now_ms() < deadline) {
    Window w = find(d, DefaultRootWindow(d), argv[1], 1);
    if (w && painted(d, w)) {
      printf("%lld\n", now_ms());
      return 0;
    }
    nanosleep(&pause, NULL);
  }
  return 1;
}
