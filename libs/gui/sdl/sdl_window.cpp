/*
 * Puts one application window on an X11 desktop through SDL, and uses Xlib directly for the
 * pixels. SDL events come in through handle_event, are turned from device pixels into points and
 * go to the sink as input events; text goes to the focused text handler instead. Display lists go
 * the other way: the presenter paints them, upload copies the damaged parts into an X image and
 * the server draws that. The scale links both directions, so a change of it resizes the window,
 * refreshes the size in points and redraws the hand cursors. A granted close request just hides
 * the window; the destructor releases it.
 */
#include "gui/sdl/sdl_window.h"

// clang-format off
// Our headers come before Xlib's, whose macros (None, Bool, Status) would clash with them.
#include "gui/app/window.h"
#include "gui/input/text_input.h"
#include "gui/internal/numbers.h"
#include "gui/sdl/keyboard_layout.h"
// clang-format on

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace pelm::gui {

namespace {

// Sizes the cursor table and bounds set_cursor, so NotAllowed has to stay the last enumerator.
constexpr size_t CURSOR_COUNT = size_t(CursorStyle::NotAllowed) + 1;

// The system cursor standing for each style; the open and closed hands are drawn (SDL has
// none), these entries only stand in should drawing fail.
SDL_SystemCursor system_cursor(CursorStyle style) {
  switch (style) {
    case CursorStyle::Arrow:
      return SDL_SYSTEM_CURSOR_ARROW;
    case CursorStyle::PointingHand:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorStyle::IBeam:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorStyle::ResizeLeftRight:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorStyle::ResizeUpDown:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorStyle::ResizeUpLeftDownRight:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorStyle::ResizeUpRightDownLeft:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorStyle::Crosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorStyle::OpenHand:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorStyle::ClosedHand:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorStyle::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
  }
  // Reached only by a value outside the enumerators.
  return SDL_SYSTEM_CURSOR_ARROW;
}

// Each KMOD mask covers the left and the right key, so either one sets the flag.
Modifiers modifiers_of(uint16_t mod) {
  Modifiers m;
  m.control = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.platform = (mod & KMOD_GUI) != 0;
  return m;
}

// Buttons other than these three, such as the side buttons, give nullopt, and handle_event then
// sends nothing for them.
std::optional<MouseButton> button_of(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return MouseButton::Left;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    default:
      return std::nullopt;
  }
}

// Reports a single button for a drag: with several held, left wins over right and right over
// middle.
std::optional<MouseButton> held_button(uint32_t state) {
  if (state & SDL_BUTTON_LMASK) return MouseButton::Left;
  if (state & SDL_BUTTON_RMASK) return MouseButton::Right;
  if (state & SDL_BUTTON_MMASK) return MouseButton::Middle;
  return std::nullopt;
}

// These two styles are drawn at the window's scale, so they need redrawing when it changes.
bool is_hand(CursorStyle c) {
  return c == CursorStyle::OpenHand || c == CursorStyle::ClosedHand;
}

bool is_modifier_key(SDL_Keycode k) {
  return k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LSHIFT || k == SDLK_RSHIFT ||
         k == SDLK_LALT || k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
}

// The framework's name of a key ("a", "enter", "f5", "pageup"); empty for keys it has none for.
std::string key_name(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "enter";
    case SDLK_ESCAPE:
      return "escape";
    case SDLK_BACKSPACE:
      return "backspace";
    case SDLK_TAB:
      return "tab";
    case SDLK_DELETE:
      return "delete";
    case SDLK_LEFT:
      return "left";
    case SDLK_RIGHT:
      return "right";
    case SDLK_UP:
      return "up";
    case SDLK_DOWN:
      return "down";
    case SDLK_PAGEUP:
      return "pageup";
    case SDLK_PAGEDOWN:
      return "pagedown";
    case SDLK_HOME:
      return "home";
    case SDLK_END:
      return "end";
    case SDLK_SPACE:
      return "space";
    case SDLK_INSERT:
      return "insert";
    default:
      break;
  }
  // SDL numbers F1 to F12 consecutively, so SDLK_F5 gives 4 + 1 and the name "f5".
  if (k >= SDLK_F1 && k <= SDLK_F12) return "f" + std::to_string(k - SDLK_F1 + 1);
  // Printable ASCII without the space, which the switch has already named; the character itself is
  // the name.
  if (k > 32 && k < 127) return std::string(1, char(std::tolower(int(k))));
  // Whatever is left takes SDL's own name in lower case; SDL returns an empty string for a key it
  // cannot name, and handle_key drops such keys.
  std::string name = SDL_GetKeyName(k);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Looks up the Xft.dpi resource the desktop publishes on the display. The result is empty when
// there are no resources, no such entry or no leading number in it. The resource string belongs to
// Xlib and is not freed here.
std::optional<double> xft_dpi(Display* dpy) {
  char* rm = XResourceManagerString(dpy);
  if (!rm) return std::nullopt;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(rm);
  if (!db) return std::nullopt;
  char* type = nullptr;
  XrmValue value{};
  std::optional<double> dpi;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    char* end = nullptr;
    double v = std::strtod(value.addr, &end);
    // strtod leaves end at the start when it finds no number, which keeps a malformed entry from
    // counting as 0 dpi. The value points into the database, so it is parsed before the database
    // is destroyed.
    if (end != value.addr) dpi = v;
  }
  XrmDestroyDatabase(db);
  return dpi;
}

// Appends SDL's message after a colon when there is one, and otherwise returns the given text
// alone.
std::string sdl_error(std::string_view what) {
  const char* e = SDL_GetError();
  return std::string(what) + (e && *e ? std::string(": ") + e : std::string());
}

// SDL's video subsystem on the X11 driver, counted per open window.
bool init_video(std::string* error) {
  // The hints come before the initialisation because SDL picks its video driver there.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The click that gives the window focus is also delivered as an ordinary click.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL counts successful initialisations, so each true result must be matched by one
  // SDL_QuitSubSystem; a failed one needs none.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = sdl_error("no X11 display");
    return false;
  }
  return true;
}

}  // namespace

// The X11 side of the window: the connection SDL opened, the window, and the image the frame
// is uploaded through (shared memory when the server offers it).
struct SdlWindow::Native {
  // Set once the window exists; from then on the destructor also gives back the video subsystem's
  // count.
  SDL_Window* window = nullptr;
  // SDL's connection, borrowed: it is never closed here and is gone once SDL shuts its video down.
  Display* dpy = nullptr;
  ::Window xwin = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 24;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  // Tells which kind of image is held, and so how it must be drawn and released.
  bool shm_ok = false;
  // Pixel memory of an image without shared memory; image->data points into it, so it must not be
  // resized while the image lives.
  std::vector<char> plain;
  // System cursors indexed by style, created on first use.
  std::array<SDL_Cursor*, CURSOR_COUNT> cursors{};
  // The drawn open and closed hands at the window's scale.
  std::array<SDL_Cursor*, 2> hands{};
  // Drawn cursors by (kind, step, scale as given).
  std::map<std::tuple<uint8_t, uint16_t, uint32_t>, SDL_Cursor*> drawn;

  void drop_image() {
    if (!image) return;
    if (shm_ok) {
      // The server has to let go of the segment before it is unmapped here, and the sync waits
      // until it has handled the detach.
      XShmDetach(dpy, &shm);
      XSync(dpy, False);
      image->data = nullptr;
      XDestroyImage(image);
      shmdt(shm.shmaddr);
      shm = {};
    } else {
      // XDestroyImage would free the data pointer, but this memory belongs to the vector.
      image->data = nullptr;
      XDestroyImage(image);
      plain.clear();
    }
    image = nullptr;
  }

  // An image of `w` × `h` pixels in the window's format.
  bool make_image(int w, int h) {
    // Releases the old image while shm_ok still describes it, since the flag is overwritten below.
    drop_image();
    if (w <= 0 || h <= 0) return false;
    shm_ok = XShmQueryExtension(dpy);
    if (shm_ok) {
      image = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(w),
                              unsigned(h));
      if (image) {
        // Sized by the row length Xlib chose, which may include padding: 100 × 50 pixels with 400
        // bytes a row take 20000 bytes.
        shm.shmid =
            shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        if (shm.shmid >= 0) {
          shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
          shm.readOnly = False;
          bool attached = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &shm);
          // The sync makes the server handle the attach before the segment is marked for removal.
          XSync(dpy, False);
          // Marked for removal now: the segment goes once both sides detach.
          shmctl(shm.shmid, IPC_RMID, nullptr);
          if (attached) return true;
          // shmat reports failure as -1 rather than null, and such an address must not be
          // detached.
          if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        }
        // The pointer no longer leads to mapped memory, so it is cleared before the image is
        // destroyed.
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
      }
      // Falls through to an ordinary image, and drawing must then use XPutImage.
      shm_ok = false;
    }
    // A row length of 0 lets Xlib work it out from the 32-bit padding, which is why the buffer is
    // allocated after the image.
    image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(w),
                         unsigned(h), 32, 0);
    if (!image) return false;
    plain.assign(size_t(image->bytes_per_line) * size_t(h), 0);
    image->data = plain.data();
    return true;
  }
};

SdlWindow::SdlWindow(TextSystem& texts, SdlWindowOptions options)
    : texts_(texts), options_(std::move(options)), native_(std::make_unique<Native>()) {}

// X and cursor resources go first, while the connection is still open; giving back the last video
// count closes it.
SdlWindow::~SdlWindow() {
  if (!native_) return;
  native_->drop_image();
  for (SDL_Cursor* c : native_->cursors) {
    if (c) SDL_FreeCursor(c);
  }
  for (auto& [key, c] : native_->drawn) {
    if (c) SDL_FreeCursor(c);
  }
  for (SDL_Cursor* c : native_->hands) {
    if (c) SDL_FreeCursor(c);
  }
  if (native_->gc) XFreeGC(native_->dpy, native_->gc);
  // Without a window there is no count to return, since open gives it back itself when creation
  // fails.
  if (native_->window) {
    SDL_DestroyWindow(native_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// Lists the displays with bounds in device pixels. It holds the video subsystem just for the call,
// so it works with no window open. A display whose bounds cannot be read is left out, and one
// whose mode cannot be read keeps the default refresh rate.
std::expected<std::vector<DisplayInfo>, SdlError> SdlWindow::displays() {
  std::string error;
  if (!init_video(&error)) return std::unexpected(SdlError{error});
  std::vector<DisplayInfo> out;
  int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    DisplayInfo d;
    const char* name = SDL_GetDisplayName(i);
    d.name = name ? name : "";
    d.bounds = {float(r.x), float(r.y), float(r.w), float(r.h)};
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(i, &mode) == 0) d.refresh_hz = float(mode.refresh_rate);
    out.push_back(std::move(d));
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return out;
}

// Builds the window in a fixed order: X connection, scale, sizes in pixels, then showing it. Once
// the SDL window exists, an early return leaves the clean-up to the SdlWindow destructor.
std::expected<std::unique_ptr<SdlWindow>, SdlError> SdlWindow::open(TextSystem& texts,
                                                                    SdlWindowOptions options) {
  auto listed = displays();
  if (!listed) return std::unexpected(listed.error());
  std::string error;
  if (!init_video(&error)) return std::unexpected(SdlError{error});
  std::unique_ptr<SdlWindow> w(new SdlWindow(texts, std::move(options)));
  SDL_SetHint(SDL_HINT_APP_NAME, "pelm");
  // Made hidden at a placeholder size: the scale is known only once the window's X connection
  // is, and sizes are points, so the real size is set in device pixels before it shows.
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  Native& nv = *w->native_;
  nv.window = SDL_CreateWindow(w->options_.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                               SDL_WINDOWPOS_UNDEFINED, 64, 64, flags);
  if (!nv.window) {
    // The message is taken before the subsystem is shut down, while SDL's error still belongs to
    // the failed creation.
    std::string e = sdl_error("the window could not be created");
    // The destructor skips the video count when there is no window, so it is returned here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(SdlError{e});
  }
  SDL_SysWMinfo info;
  // SDL requires the caller's version in the structure before it fills in the rest.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(nv.window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(SdlError{"the window is not an X11 window"});
  }
  nv.dpy = info.info.x11.display;
  nv.xwin = info.info.x11.window;
  XWindowAttributes attrs{};
  XGetWindowAttributes(nv.dpy, nv.xwin, &attrs);
  // The images must match the window's visual and depth, or the server refuses to draw them.
  nv.visual = attrs.visual;
  nv.depth = attrs.depth;
  nv.gc = XCreateGC(nv.dpy, nv.xwin, 0, nullptr);
  w->layout_ = std::make_unique<KeyboardLayout>(nv.dpy);
  w->id_ = SDL_GetWindowID(nv.window);
  w->scale_ = w->desktop_scale();
  // The displays in points at this scale, the window's bounds in points, then in pixels.
  std::vector<DisplayInfo> in_points = *listed;
  // At scale 2 a display of 3840 × 2160 pixels becomes 1920 × 1080 points; the offsets shrink the
  // same way.
  for (DisplayInfo& d : in_points) {
    d.bounds = {d.bounds.x / w->scale_, d.bounds.y / w->scale_, d.bounds.w / w->scale_,
                d.bounds.h / w->scale_};
  }
  Bounds b = initial_window_bounds(in_points, w->options_.display);
  // Back to whole device pixels, which is what SDL takes on X11: 800 points at 1.5 give 1200.
  auto px = [&](float v) { return internal::round_i32(double(v) * w->scale_); };
  SDL_SetWindowMinimumSize(nv.window, px(MIN_WINDOW_SIZE.w), px(MIN_WINDOW_SIZE.h));
  SDL_SetWindowSize(nv.window, px(b.w), px(b.h));
  SDL_SetWindowPosition(nv.window, px(b.x), px(b.y));
  SDL_ShowWindow(nv.window);
  if (w->options_.focus) SDL_RaiseWindow(nv.window);
  w->open_ = true;
  // Reads back the size the window has now instead of assuming the requested one.
  w->update_size();
  return w;
}

// A scale given in the options wins and is held between 1 and 4, so 0.5 becomes 1. Otherwise
// GDK_SCALE and the display's font resolution are handed to hidpi_scale.
float SdlWindow::desktop_scale() const {
  if (options_.scale) return std::clamp(*options_.scale, 1.0f, 4.0f);
  const char* gdk = std::getenv("GDK_SCALE");
  return hidpi_scale(gdk ? std::optional<std::string_view>(gdk) : std::nullopt,
                     xft_dpi(native_->dpy));
}

// Changes the scale while keeping the size in points: 800 × 600 points going from scale 1 to 2 ask
// for 1600 × 1200 pixels. Values that are not finite are ignored, because clamping would let NaN
// through.
void SdlWindow::set_scale(float scale) {
  if (!std::isfinite(scale)) return;
  scale = std::clamp(scale, 1.0f, 4.0f);
  if (scale == scale_ || !native_->window) return;
  // Kept from before the change, as update_size recomputes size_ with the new scale.
  Size points = size_;
  scale_ = scale;
  auto px = [&](float v) { return internal::round_i32(double(v) * scale_); };
  SDL_SetWindowMinimumSize(native_->window, px(MIN_WINDOW_SIZE.w), px(MIN_WINDOW_SIZE.h));
  SDL_SetWindowSize(native_->window, px(points.w), px(points.h));
  // Drawn cursors follow the scale.
  for (SDL_Cursor*& c : native_->hands) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  update_size();
  // Freeing the hand that was showing makes SDL fall back to its default cursor, so it is drawn
  // anew and set again. A custom cursor stays, being kept under its own scale.
  if (!custom_ && is_hand(cursor_)) {
    if (SDL_Cursor* c = cursor_for(cursor_)) SDL_SetCursor(c);
  }
  // Told last, so listeners already see the new scale and size.
  if (sink_) sink_->bounds_changed();
  if (on_bounds_) on_bounds_(bounds());
}

// With a scale fixed in the options this finds the same value again and set_scale returns early.
void SdlWindow::follow_display() {
  set_scale(desktop_scale());
}

void SdlWindow::update_size() {
  int pw = 0, ph = 0;
  SDL_GetWindowSize(native_->window, &pw, &ph);
  // X11 windows are sized in device pixels; layout stays in points.
  size_ = {float(pw) / scale_, float(ph) / scale_};
}

// The refresh rate stays 0 when there is no window or its display's mode cannot be read.
WindowBounds SdlWindow::bounds() const {
  WindowBounds b{size_, scale_, 0};
  int index = native_->window ? SDL_GetWindowDisplayIndex(native_->window) : -1;
  SDL_DisplayMode mode{};
  if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0) {
    b.refresh_hz = float(mode.refresh_rate);
  }
  return b;
}

void SdlWindow::set_title(std::string_view title) {
  // A string_view need not end in a null byte, which SDL's C interface requires, hence the copy.
  if (native_->window) SDL_SetWindowTitle(native_->window, std::string(title).c_str());
}

// Returns the cursor for a style, creating it on first use. The window keeps ownership; callers
// must not free it, and a hand is valid just until the next change of scale.
SDL_Cursor* SdlWindow::cursor_for(CursorStyle style) {
  size_t i = size_t(style);
  if (is_hand(style)) {
    SDL_Cursor*& hand = native_->hands[style == CursorStyle::ClosedHand ? 1 : 0];
    // A failed drawing leaves the slot empty, so the next request tries again.
    if (!hand) {
      ++hand_draws_;
      if (auto pixels = draw_hand_cursor(style == CursorStyle::ClosedHand, scale_)) {
        int n = pixels->width();
        // The surface borrows the pixmap's memory, and the cursor takes its own copy, so both may
        // go afterwards. The format means the bytes R, G, B, A in that order on a little-endian
        // machine.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels->row(0).data(), n, n, 32,
                                                                  n * 4, SDL_PIXELFORMAT_ABGR8888);
        if (surface) {
          // The hot spot is the middle of the square image: (16, 16) for one 32 pixels wide.
          hand = SDL_CreateColorCursor(surface, n / 2, n / 2);
          SDL_FreeSurface(surface);
        }
      }
    }
    if (hand) return hand;
  }
  if (!native_->cursors[i]) native_->cursors[i] = SDL_CreateSystemCursor(system_cursor(style));
  return native_->cursors[i];
}

void SdlWindow::set_cursor(CursorStyle cursor) {
  // The counter lets the first call through even when it asks for the style cursor_ starts with.
  if (cursor == cursor_ && cursor_changes_ > 0) return;
  if (size_t(cursor) >= CURSOR_COUNT) return;
  SDL_Cursor* c = cursor_for(cursor);
  // While a custom cursor is up the style is merely remembered; set_custom_cursor shows it once
  // the custom one is cleared.
  if (c && !custom_) SDL_SetCursor(c);
  cursor_ = cursor;
  ++cursor_changes_;
}

namespace {

// The window manager moves the window for presses on the title island.
SDL_HitTestResult title_hit_test(SDL_Window*, const SDL_Point* p, void* data) {
  // The pointer is the window that set_title_island registered; SDL passes the position in device
  // pixels.
  const auto* w = static_cast<const SdlWindow*>(data);
  return w->drags_window_at(p->x, p->y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

}  // namespace

// The island is kept in points: at scale 1.5 pixel 300 is tested as 200.
bool SdlWindow::drags_window_at(int32_t x, int32_t y) const {
  return island_ && island_->contains({float(x) / scale_, float(y) / scale_});
}

void SdlWindow::set_title_island(std::optional<Bounds> island) {
  island_ = island;
  // A null callback turns hit testing off, so presses reach the application again.
  SDL_SetWindowHitTest(native_->window, island ? title_hit_test : nullptr, this);
}

// Shows a drawn cursor over the current style, or returns to that style when given none. Each
// drawing is cached by kind, step and scale, so an angle seen before costs no new drawing.
void SdlWindow::set_custom_cursor(std::optional<CustomCursor> cursor) {
  if (cursor == custom_) return;
  custom_ = cursor;
  if (!cursor) {
    SDL_Cursor* c = cursor_for(cursor_);
    SDL_SetCursor(c ? c : SDL_GetDefaultCursor());
    return;
  }
  int steps = cursor->kind == CustomCursorKind::Resize ? 12 : 24;
  // Steps wrap around: step 26 becomes 2 for a resize cursor and for the other kinds alike, as 26
  // leaves 2 with both 12 and 24.
  cursor->step = uint16_t(cursor->step % steps);
  // The scale's exact bits are part of the key, so drawings for an earlier scale remain usable if
  // the window returns to it.
  auto key = std::make_tuple(uint8_t(cursor->kind), cursor->step, std::bit_cast<uint32_t>(scale_));
  // The empty entry stays if drawing fails, so unlike a hand the same cursor is not attempted
  // again; the pointer then keeps its present look.
  auto [it, fresh] = native_->drawn.try_emplace(key, nullptr);
  if (fresh) {
    ++custom_draws_;
    if (auto pixels = draw_custom_cursor(*cursor, scale_)) {
      int n = pixels->width();
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels->row(0).data(), n, n, 32,
                                                                n * 4, SDL_PIXELFORMAT_ABGR8888);
      if (surface) {
        it->second = SDL_CreateColorCursor(surface, n / 2, n / 2);
        SDL_FreeSurface(surface);
      }
    }
  }
  if (it->second) SDL_SetCursor(it->second);
}

// False as well before the first frame, when no image exists yet.
bool SdlWindow::uses_shared_memory() const {
  return native_->image && native_->shm_ok;
}

void SdlWindow::present(const DisplayList& list) {
  if (!open_) return;
  auto frame = presenter_.paint(list, size_, scale_, texts_, icons_);
  // Without a frame from the presenter the window's content is left as it is.
  if (frame) upload(*frame);
  // The new frame may have moved the caret, so the input method's window is placed again.
  place_candidates();
}

// Repaints from what the presenter already holds, without a new display list. The caret is stored
// even when the window is closed; drawing it is what needs an open window.
void SdlWindow::post_caret(std::optional<CaretPost> caret) {
  if (caret == presenter_.caret()) return;
  presenter_.set_caret(caret);
  if (!open_) return;
  if (auto frame = presenter_.repaint(texts_, icons_)) upload(*frame);
}

// Changes the visibility of the caret already posted, and does nothing without one or when the
// state is the same.
void SdlWindow::blink(bool visible) {
  std::optional<CaretPost> caret = presenter_.caret();
  if (!caret || caret->visible == visible) return;
  caret->visible = visible;
  post_caret(caret);
}

// Copies the damaged rectangles into the X image and has the server draw them. The image therefore
// holds the whole latest frame, which upload_all relies on.
void SdlWindow::upload(const PresentedFrame& given) {
  if (!given.pixels) return;
  PresentedFrame frame = given;
  const raster::Pixmap& px = *frame.pixels;
  Native& nv = *native_;
  if (!nv.image || nv.image->width != px.width() || nv.image->height != px.height()) {
    if (!nv.make_image(px.width(), px.height())) return;
    // A new image has none of the earlier content, so the whole frame counts as damaged.
    frame.damage.assign(1, px.bounds());
  }
  XImage* img = nv.image;
  // True for the common layout with the bytes blue, green, red, unused; such pixels are written
  // directly rather than through a slower XPutPixel call each.
  bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
              img->blue_mask == 0xff && img->byte_order == LSBFirst;
  for (raster::IntRect r : frame.damage) {
    r = r.intersect(px.bounds());
    if (r.is_empty()) continue;
    // Premultiplied pixels over a white window background, into the server's format.
    for (int32_t y = r.y0; y < r.y1; ++y) {
      auto row = px.row(y);
      auto* dst = reinterpret_cast<uint8_t*>(img->data + ptrdiff_t(y) * img->bytes_per_line);
      for (int32_t x = r.x0; x < r.x1; ++x) {
        const uint8_t* s = &row[size_t(x) * 4];
        // The share of white showing through: the premultiplied half-transparent red (128, 0, 0,
        // 128) leaves 127 and becomes (255, 127, 127).
        uint32_t inv = 255u - s[3];
        uint32_t red = s[0] + inv, green = s[1] + inv, blue = s[2] + inv;
        // A colour channel larger than its alpha would exceed 255 and wrap round when narrowed to
        // a byte.
        red = std::min(red, 255u), green = std::min(green, 255u), blue = std::min(blue, 255u);
        if (fast) {
          uint8_t* d = dst + size_t(x) * 4;
          d[0] = uint8_t(blue), d[1] = uint8_t(green), d[2] = uint8_t(red), d[3] = 255;
        } else {
          XPutPixel(img, x, y, (red << 16) | (green << 8) | blue);
        }
      }
    }
    auto w = unsigned(r.width()), h = unsigned(r.height());
    if (nv.shm_ok) {
      XShmPutImage(nv.dpy, nv.xwin, nv.gc, img, r.x0, r.y0, r.x0, r.y0, w, h, False);
    } else {
      XPutImage(nv.dpy, nv.xwin, nv.gc, img, r.x0, r.y0, r.x0, r.y0, w, h);
    }
  }
  // The server reads shared memory when it gets to the request, so the next frame must not write
  // there until it is done.
  XSync(nv.dpy, False);
}

// Draws the last frame again from the kept image, without painting anything; before the first
// frame there is nothing to draw.
void SdlWindow::upload_all() {
  Native& nv = *native_;
  if (!nv.image) return;
  auto w = unsigned(nv.image->width), h = unsigned(nv.image->height);
  if (nv.shm_ok) {
    XShmPutImage(nv.dpy, nv.xwin, nv.gc, nv.image, 0, 0, 0, 0, w, h, False);
  } else {
    XPutImage(nv.dpy, nv.xwin, nv.gc, nv.image, 0, 0, 0, 0, w, h);
  }
  XSync(nv.dpy, False);
}

// Fetches the window's pixels from the server rather than from the kept image. Pixels are unpacked
// as 0xRRGGBB, so 0x336699 becomes (51, 102, 153), with alpha set to 255.
std::optional<raster::Pixmap> SdlWindow::read_back() const {
  const Native& nv = *native_;
  if (!nv.image) return std::nullopt;
  XImage* got = XGetImage(nv.dpy, nv.xwin, 0, 0, unsigned(nv.image->width),
                          unsigned(nv.image->height), AllPlanes, ZPixmap);
  if (!got) return std::nullopt;
  auto out = raster::Pixmap::create(got->width, got->height);
  if (out) {
    for (int y = 0; y < got->height; ++y) {
      auto row = out->row(y);
      for (int x = 0; x < got->width; ++x) {
        unsigned long p = XGetPixel(got, x, y);
        uint8_t* d = &row[size_t(x) * 4];
        d[0] = uint8_t(p >> 16), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p), d[3] = 255;
      }
    }
  }
  XDestroyImage(got);
  return out;
}

// The handler that may receive text now, or null: when the sink is not a Window, a prompt is
// waiting, nothing takes text, or the handler declines it.
TextInputHandler* SdlWindow::text_input() const {
  auto* window = dynamic_cast<Window*>(sink_);
  // A waiting prompt is modal: text goes where keys go, and keys go to the prompt.
  if (!window || window->prompts().current()) return nullptr;
  TextInputHandler* h = window->text_input();
  return h && h->accepts_text_input() ? h : nullptr;
}

namespace {

// UTF-16 length of the first `chars` code points of `text`.
size_t utf16_prefix(std::string_view text, int chars) {
  size_t units = 0;
  int seen = 0;
  // The lead byte gives the length of the code point, and those of four bytes take two UTF-16
  // units: three characters of 1, 2 and 4 bytes count 1 + 1 + 2 = 4. A count beyond the text stops
  // at its end.
  for (size_t i = 0; i < text.size() && seen < chars; ++seen) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

}  // namespace

// Shows the input method's unfinished text as marked text. SDL counts the selection in characters
// and the handler in UTF-16 units, hence the conversion; negative values count as 0.
void SdlWindow::compose(const char* text, int start, int length) {
  TextInputHandler* h = text_input();
  if (!h) return;
  std::string_view t = text ? text : "";
  if (t.empty() && !h->marked_range()) return;  // nothing composed, nothing to clear
  size_t a = utf16_prefix(t, std::max(start, 0));
  // The end is measured from the start of the text: start 1 and length 1 in three Japanese kana
  // give the range 1 to 2.
  size_t b = utf16_prefix(t, std::max(start, 0) + std::max(length, 0));
  h->replace_and_mark(std::nullopt, t, Utf16Range{a, b});
  place_candidates();
}

void SdlWindow::commit(const char* text) {
  TextInputHandler* h = text_input();
  if (!h || !text) return;
  h->replace(std::nullopt, text);
  place_candidates();
}

// Tells the input method where the composed text is, or the selection when nothing is composed, so
// that its candidate list opens there.
void SdlWindow::place_candidates() {
  TextInputHandler* h = text_input();
  if (!h) return;
  std::optional<Utf16Range> range = h->marked_range();
  if (!range) {
    auto sel = h->selected_range();
    if (!sel) return;
    range = sel->range;
  }
  std::optional<Bounds> b = h->bounds_for_range(*range);
  // An unchanged place is not sent again, as this runs after each presented frame.
  if (!b || b == candidate_) return;
  candidate_ = b;
  // A caret may have no width, so both sides are kept at one pixel or more.
  SDL_Rect r{internal::round_i32(double(b->x) * scale_), internal::round_i32(double(b->y) * scale_),
             std::max(internal::round_i32(double(b->w) * scale_), 1),
             std::max(internal::round_i32(double(b->h) * scale_), 1)};
  SDL_SetTextInputRect(&r);
}

// Drops the sink's answer; handle_key calls dispatch itself because it needs to know whether the
// key was handled.
void SdlWindow::send(const InputEvent& event) {
  if (sink_) sink_->dispatch(event);
}

void SdlWindow::handle_window_event(const void* raw) {
  const auto& e = *static_cast<const SDL_WindowEvent*>(raw);
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED: {
      Size before = size_;
      update_size();
      // SDL may send both events for one resize, and set_scale has already updated the size
      // itself; the comparison keeps either from being reported twice.
      if (before != size_) {
        if (sink_) sink_->bounds_changed();
        if (on_bounds_) on_bounds_(bounds());
      }
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      // The server does not promise to keep covered content, so an exposed window is drawn again
      // from the image.
      upload_all();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (on_activation_) on_activation_(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (on_activation_) on_activation_(false);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      request_close();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      follow_display();
      break;
    default:
      break;
  }
}

// Closes unless the hook refuses; with no hook it simply closes. A window already closed does not
// ask again. The native window lives on until the destructor, and owners notice the close through
// is_open.
void SdlWindow::request_close() {
  if (!open_) return;
  if (!should_close_ || should_close_()) {
    open_ = false;
    SDL_HideWindow(native_->window);
  }
}

// Empties SDL's queue for this window without waiting. The queue is shared by the process and
// events of other windows are discarded here, so with several windows SdlRunLoop has to do the
// dispatching.
bool SdlWindow::pump() {
  SDL_Event ev;
  while (open_ && SDL_PollEvent(&ev)) {
    // An interrupt or terminate signal arrives as SDL's quit: a close request, vetoable.
    if (ev.type == SDL_QUIT) {
      request_close();
      continue;
    }
    handle_event(ev);
    if (ev.type == SDL_DROPFILE || ev.type == SDL_DROPTEXT) SDL_free(ev.drop.file);
  }
  return open_;
}

void SdlWindow::handle_key(const SDL_Event& ev) {
  Modifiers mods = modifiers_of(ev.key.keysym.mod);
  // A modifier pressed or released alone is reported as a change of modifiers, not as a key.
  if (is_modifier_key(ev.key.keysym.sym)) {
    send(ModifiersChanged{mods});
    return;
  }
  std::string name = key_name(ev.key.keysym.sym);
  if (name.empty()) return;
  if (ev.type == SDL_KEYUP) {
    // A handled key that produced no text would otherwise swallow the text of a later one.
    swallow_text_ = false;
    send(KeyUp{mods, name});
    return;
  }
  // SDL names a key by its unshifted character; what it types with Shift comes from the layout,
  // so "cmd-?" matches Ctrl+Shift+/ and "cmd-+" Ctrl+Shift+=.
  std::optional<std::string> typed;
  SDL_Keycode sym = ev.key.keysym.sym;
  // Only symbols that are characters are looked up, from the space to the end of Unicode; keys
  // such as the arrows carry the scancode bit instead.
  if (sym >= 32 && sym < 0x110000 && !(sym & SDLK_SCANCODE_MASK) && layout_) {
    typed = layout_->typed(uint32_t(sym), mods.shift);
  }
  bool handled = sink_ && sink_->dispatch(KeyDown{mods, name, typed, ev.key.repeat != 0});
  // SDL sends the key's text right after the key itself; a handled key types nothing.
  swallow_text_ = handled;
}

// Returns true when the event belongs to this window, even if nothing comes of it, and false so
// that the caller can offer it to the next window.
bool SdlWindow::handle_event(const SDL_Event& ev) {
  auto at = [&](int x, int y) { return Point{float(x) / scale_, float(y) / scale_}; };
  switch (ev.type) {
    case SDL_WINDOWEVENT:
      if (ev.window.windowID != id_) return false;
      handle_window_event(&ev.window);
      return true;
    case SDL_MOUSEMOTION:
      if (ev.motion.windowID != id_) return false;
      send(MouseMove{at(ev.motion.x, ev.motion.y), held_button(ev.motion.state),
                     modifiers_of(uint16_t(SDL_GetModState()))});
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (ev.button.windowID != id_) return false;
      auto button = button_of(ev.button.button);
      // Still this window's event, so it is claimed although nothing is sent.
      if (!button) return true;
      Modifiers mods = modifiers_of(uint16_t(SDL_GetModState()));
      Point p = at(ev.button.x, ev.button.y);
      // Such a press is also sent on as an ordinary MouseDown below.
      if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.clicks == 2 && island_ &&
          island_->contains(p) && *button == MouseButton::Left) {
        // The desktop's title-bar action for a double press.
        ++title_bar_actions_;
        if (SDL_GetWindowFlags(native_->window) & SDL_WINDOW_MAXIMIZED) {
          SDL_RestoreWindow(native_->window);
        } else {
          SDL_MaximizeWindow(native_->window);
        }
      }
      if (ev.type == SDL_MOUSEBUTTONDOWN) {
        // Moves and the release keep coming while a button is held outside the window.
        SDL_CaptureMouse(SDL_TRUE);
        send(MouseDown{*button, p, 0, mods});
      } else {
        // Capture ends with the last of the three buttons, so releasing one during a drag with
        // another does not cut the drag off.
        if (!held_button(SDL_GetMouseState(nullptr, nullptr))) SDL_CaptureMouse(SDL_FALSE);
        send(MouseUp{*button, p, 0, mods});
      }
      return true;
    }
    case SDL_MOUSEWHEEL: {
      if (ev.wheel.windowID != id_) return false;
      int mx = 0, my = 0;
      // The pointer's present position serves as the place of the scroll.
      SDL_GetMouseState(&mx, &my);
      float dx = ev.wheel.preciseX, dy = ev.wheel.preciseY;
      // SDL marks reversed scrolling instead of undoing it, so the signs are turned back here.
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
      send(ScrollWheel{at(mx, my), LineDelta{dx, dy}, TouchPhase::Moved,
                       modifiers_of(uint16_t(SDL_GetModState()))});
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (ev.key.windowID != id_) return false;
      handle_key(ev);
      return true;
    case SDL_TEXTEDITING:
      if (ev.edit.windowID != id_) return false;
      compose(ev.edit.text, ev.edit.start, ev.edit.length);
      return true;
    case SDL_TEXTINPUT:
      if (ev.text.windowID != id_) return false;
      // Reading the flag also clears it, so one handled key suppresses one piece of text.
      if (std::exchange(swallow_text_, false)) return true;
      commit(ev.text.text);
      return true;
    case SDL_DROPFILE: {
      // SDL hands over local paths already decoded from the file URIs; other schemes never
      // arrive here.
      if (ev.drop.windowID != id_ || !ev.drop.file) return false;
      // Copied, because whoever took the event from the queue frees SDL's string after this
      // returns.
      std::string path = ev.drop.file;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      send(FileDrop{at(mx, my), {std::move(path)}});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pelm::gui
