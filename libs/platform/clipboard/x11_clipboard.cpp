/*
 * Owns and reads the X11 CLIPBOARD selection over two connections. Writing stores the item with
 * its encoded offers and takes the selection; a background thread then answers other programs'
 * requests on the owner connection, in one piece or in INCR chunks. Reading runs in the caller's
 * thread on the reader connection: it asks the owner for its targets, then fetches the preferred
 * ones in turn until one gives a value. The mutex ties the writer to the thread, and a second one
 * carries the clipboard manager's answer back to the hand-over, which must run before the thread
 * is stopped.
 */
#include "platform/clipboard/x11_clipboard.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_name.h"

namespace pelm::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Owners send in INCR steps above this, whatever the server would take.
constexpr size_t CHUNK = size_t{256} << 10;

// XCB allocates replies with malloc, so they must go back through free and not delete.
template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Blocks for a round trip to the server, which creates the atom if it does not exist yet. A failed
// reply gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A connection with a hidden window that hears property changes on itself.
struct Endpoint {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;

  // On failure `c` stays set where xcb_connect gave an object, because a connection in error state
  // must still be released; the destructor does that.
  bool open(const std::string& display) {
    c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;
    window = xcb_generate_id(c);
    // The reader needs these events to hear each INCR chunk arrive as a new value of its own
    // property.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return true;
  }
  ~Endpoint() {
    if (c) xcb_disconnect(c);
  }
};

// Atoms belong to the server and not to a connection, so the values loaded through the owner's
// connection also serve the reader's.
struct Atoms {
  xcb_atom_t clipboard, targets, incr, utf8, text_plain, png, uri_list, entry, property;
  xcb_atom_t manager, save_targets;
  void load(xcb_connection_t* c) {
    clipboard = intern(c, "CLIPBOARD");
    manager = intern(c, "CLIPBOARD_MANAGER");
    save_targets = intern(c, "SAVE_TARGETS");
    targets = intern(c, "TARGETS");
    incr = intern(c, "INCR");
    utf8 = intern(c, "UTF8_STRING");
    text_plain = intern(c, "text/plain;charset=utf-8");
    png = intern(c, "image/png");
    uri_list = intern(c, "text/uri-list");
    entry = intern(c, "application/x-pelm-entry");
    property = intern(c, "PELM_CLIPBOARD");
  }
};

// An INCR transfer in progress to one requestor.
struct Outgoing {
  // Requestor and property together identify a transfer: a deletion event carries just these two.
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t target;
  // Shared with the offer it came from, so a transfer under way keeps its bytes when a later write
  // replaces the offers.
  std::shared_ptr<const std::string> data;
  size_t offset = 0;
  // Renewed with every chunk sent; run() measures the requestor's silence from here.
  Clock::time_point last;
};

// The bytes offered for each target of an item.
struct Offer {
  xcb_atom_t target;
  std::shared_ptr<const std::string> data;
};

// "256 MiB", "1 KiB", "300 bytes".
std::string size_text(size_t bytes) {
  // A unit is used only when it divides the size exactly: 1572864 bytes gives "1536 KiB" and 1025
  // gives "1025 bytes". The lower bound keeps 0 from reading as "0 MiB".
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

struct X11Clipboard::Impl {
  std::string display;
  // Two connections, because each has its own event queue: the thread drains the owner's while a
  // read waits on the reader's, and neither can swallow the other's events.
  Endpoint owner;
  Endpoint reader;
  Atoms atoms{};
  std::mutex mutex;  // guards `item`, `offers` and `outgoing`
  std::optional<ClipboardItem> item;
  std::vector<Offer> offers;
  std::vector<Outgoing> outgoing;
  // Allows one read at a time, since every fetch receives its answer in the same property of the
  // same window.
  std::mutex read_mutex;
  // A pipe whose read end run() polls; a byte written to the other end cuts its wait short.
  int wake[2] = {-1, -1};
  std::atomic<bool> stop{false};
  std::thread thread;
  // The clipboard manager's answer to a hand-over: 0 waiting, 1 taken, -1 refused.
  std::mutex save_mutex;
  std::condition_variable save_answered;
  int save_state = 0;

  // The order matters: set the flag, wake the thread, join it, then close the pipe it polls. The
  // connections are members, so they close after this body, when the thread no longer uses them.
  ~Impl() {
    stop = true;
    if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
    if (thread.joinable()) thread.join();
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  // The caller must hold `mutex`, as serve() looks through `offers` on the thread. Everything is
  // encoded here once, so answering a request just copies bytes.
  void set_offers(const ClipboardItem& it) {
    offers.clear();
    auto add = [&](xcb_atom_t t, std::string bytes) {
      offers.push_back({t, std::make_shared<const std::string>(std::move(bytes))});
    };
    if (auto* t = std::get_if<ClipboardText>(&it)) {
      // Text without metadata gets no private target; the plain text already says everything.
      if (t->metadata) add(atoms.entry, encode_private(*t));
      add(atoms.utf8, t->text);
      // Must directly follow the UTF-8 offer: back() is that offer, and both targets then share
      // one string.
      offers.push_back({atoms.text_plain, offers.back().data});
    } else if (auto* im = std::get_if<ClipboardImage>(&it)) {
      // An image in another format adds no offer, so other programs see just TARGETS in the list.
      if (im->format == "png") add(atoms.png, std::string(im->bytes.begin(), im->bytes.end()));
    } else if (auto* f = std::get_if<ClipboardFiles>(&it)) {
      add(atoms.uri_list, encode_uri_list(f->paths));
      std::string joined;
      for (const std::string& p : f->paths) joined += (joined.empty() ? "" : "\n") + p;
      // Programs that take no file lists can still paste the paths as text, unescaped and one per
      // line: "/a" and "/b" give "/a\n/b".
      add(atoms.utf8, joined);
    }
  }

  // Tells the requestor where its answer lies; XCB_ATOM_NONE as `property` means the request is
  // refused. The property must be written before this is called.
  void notify(const xcb_selection_request_event_t& r, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    // With an empty event mask the server delivers the event to the client that created the
    // requestor's window.
    xcb_send_event(owner.c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&n));
  }

  void serve(const xcb_selection_request_event_t& r) {
    // Older clients may leave the property out; by the selection convention the target's name then
    // serves as the property.
    xcb_atom_t prop = r.property == XCB_ATOM_NONE ? r.target : r.property;
    // Also waits out a write() that has stored its item but not yet had its ownership confirmed.
    std::lock_guard lock(mutex);
    if (r.target == atoms.targets) {
      std::vector<xcb_atom_t> list{atoms.targets};
      for (const Offer& o : offers) list.push_back(o.target);
      xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, r.requestor, prop, XCB_ATOM_ATOM, 32,
                          uint32_t(list.size()), list.data());
      notify(r, prop);
      return;
    }
    auto it = std::find_if(offers.begin(), offers.end(),
                           [&](const Offer& o) { return o.target == r.target; });
    if (it == offers.end()) {
      notify(r, XCB_ATOM_NONE);
      return;
    }
    const std::string& data = *it->data;
    // Exactly 256 KiB still goes in one request; one byte more starts an INCR transfer.
    if (data.size() <= CHUNK) {
      xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, r.requestor, prop, r.target, 8,
                          uint32_t(data.size()), data.data());
    } else {
      // INCR: announce the size, then send a chunk each time the requestor deletes the
      // property.
      uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // Must come before the notify below: the requestor starts the transfer by deleting the
      // property, and we would miss a deletion made before we listen. Event masks are kept per
      // client, so the requestor's own stays as it is.
      xcb_change_window_attributes(owner.c, r.requestor, XCB_CW_EVENT_MASK, &mask);
      // The announcement is a single 32-bit value, so a larger size is capped; the convention
      // reads it as a lower bound.
      uint32_t size = uint32_t(std::min<size_t>(data.size(), UINT32_MAX));
      xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, r.requestor, prop, atoms.incr, 32, 1,
                          &size);
      outgoing.push_back({r.requestor, prop, r.target, it->data, 0, Clock::now()});
    }
    notify(r, prop);
  }

  void continue_transfer(const xcb_property_notify_event_t& e) {
    // Our own writes to the property also raise events, with the state for a new value; just a
    // deletion asks for more.
    if (e.state != XCB_PROPERTY_DELETE) return;
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < outgoing.size(); ++i) {
      Outgoing& o = outgoing[i];
      if (o.requestor != e.window || o.property != e.atom) continue;
      // For 600 KiB the deletions send 256, 256 and 88 KiB, and the fourth finds nothing left, so
      // n is 0 and the empty value goes out.
      size_t n = std::min(CHUNK, o.data->size() - o.offset);
      xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, o.requestor, o.property, o.target, 8,
                          uint32_t(n), o.data->data() + o.offset);
      o.offset += n;
      o.last = Clock::now();
      // `o` refers into the vector and is dead after the erase, hence the return straight after.
      if (n == 0) outgoing.erase(outgoing.begin() + ptrdiff_t(i));  // the empty end marker
      return;
    }
  }

  void run() {
    base::set_thread_name("platform-clipboard");
    pollfd fds[2] = {{xcb_get_file_descriptor(owner.c), POLLIN, 0}, {wake[0], POLLIN, 0}};
    // The one-second limit on the poll lets silent transfers expire without any event. It also
    // picks up events that a reply wait in another thread moved into XCB's queue, where the
    // descriptor no longer shows them.
    while (!stop) {
      ::poll(fds, 2, 1000);
      if (stop || xcb_connection_has_error(owner.c)) return;
      if (fds[1].revents & POLLIN) {
        char drained[16];
        (void)!::read(wake[0], drained, sizeof drained);
      }
      while (xcb_generic_event_t* ev = xcb_poll_for_event(owner.c)) {
        // The top bit marks events sent by another client with SendEvent, as SelectionNotify is;
        // without the mask those would match no type.
        uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
          serve(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
        } else if (type == XCB_PROPERTY_NOTIFY) {
          continue_transfer(*reinterpret_cast<xcb_property_notify_event_t*>(ev));
        } else if (type == XCB_SELECTION_NOTIFY) {
          const auto& n = *reinterpret_cast<xcb_selection_notify_event_t*>(ev);
          // The manager's answer to the request made in hand_over(), which sleeps on
          // `save_answered`.
          if (n.selection == atoms.manager && n.target == atoms.save_targets) {
            std::lock_guard lock(save_mutex);
            save_state = n.property == XCB_ATOM_NONE ? -1 : 1;
            save_answered.notify_all();
          }
        } else if (type == XCB_SELECTION_CLEAR) {
          // A clear can arrive after we took the clipboard again: drop the entry only when
          // another client holds it now.
          std::lock_guard lock(mutex);
          Reply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
              owner.c, xcb_get_selection_owner(owner.c, atoms.clipboard), nullptr));
          // No reply counts as lost ownership too.
          if (!r || r->owner != owner.window) {
            item.reset();
            offers.clear();
          }
        }
        std::free(ev);
      }
      // Requestors that stopped taking chunks are dropped after ten seconds.
      {
        std::lock_guard lock(mutex);
        auto now = Clock::now();
        std::erase_if(outgoing,
                      [&](const Outgoing& o) { return now - o.last > std::chrono::seconds(10); });
      }
      // Answers and chunks from this round are only buffered until here; polling for events does
      // not send them.
      xcb_flush(owner.c);
    }
  }

  // The next event of the reader's connection that `want` accepts, or none by `until`.
  template <class F>
  xcb_generic_event_t* wait_event(Clock::time_point until, F want) {
    // The caller must free the event it gets. Events that `want` turns down are thrown away, and
    // the queue is emptied before the clock is checked, so an event already here is found even
    // with no time left.
    pollfd fd{xcb_get_file_descriptor(reader.c), POLLIN, 0};
    while (true) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(reader.c)) {
        if (want(ev)) return ev;
        std::free(ev);
      }
      if (xcb_connection_has_error(reader.c)) return nullptr;
      // Rounded down to whole milliseconds, so a rest below 1 ms ends the wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return nullptr;
      ::poll(&fd, 1, int(std::min<int64_t>(left.count(), 1000)));
    }
  }

  std::expected<std::optional<std::string>, ClipboardError> fetch(xcb_atom_t target,
                                                                  std::chrono::milliseconds wait,
                                                                  size_t limit) {
    // The caller holds `read_mutex`. The result has three forms: an error for silence, a lost
    // reply or too much data, an empty optional when the owner refuses the target, and otherwise
    // the bytes, which may be an empty string.
    xcb_convert_selection(reader.c, reader.window, atoms.clipboard, target, atoms.property,
                          XCB_CURRENT_TIME);
    xcb_flush(reader.c);
    auto silent = [&] {
      return ClipboardError{"The program holding the clipboard did not answer within " +
                            std::to_string(wait.count()) + " ms."};
    };
    // A late answer to an earlier request that timed out names another target: skipped.
    xcb_generic_event_t* ev = wait_event(Clock::now() + wait, [&](xcb_generic_event_t* e) {
      return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
             reinterpret_cast<xcb_selection_notify_event_t*>(e)->target == target;
    });
    if (!ev) return std::unexpected(silent());
    auto* sn = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
    bool refused = sn->property == XCB_ATOM_NONE;
    std::free(ev);
    if (refused) return std::optional<std::string>();
    // Reading with the delete flag removes the property once it is read to its end, and during
    // INCR that deletion asks the owner for the next chunk. The length counts 4-byte units: a
    // limit of 1 MiB asks for 262145, slightly above the limit, so an excess shows either in the
    // length or in `bytes_after`.
    auto get = [&]() {
      return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
          reader.c,
          xcb_get_property(reader.c, 1, reader.window, atoms.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                           uint32_t(std::min<size_t>(limit / 4 + 1, UINT32_MAX))),
          nullptr));
    };
    auto too_large = [&] {
      return ClipboardError{"The clipboard holds more than " + size_text(limit) +
                            "; it was not read."};
    };
    Reply<xcb_get_property_reply_t> r = get();
    if (!r) return std::unexpected(ClipboardError{"The clipboard's answer could not be read."});
    // A property that does not exist has no type and length 0, so it comes out here as an empty
    // string.
    if (r->type != atoms.incr) {
      int len = xcb_get_property_value_length(r.get());
      if (r->bytes_after > 0 || size_t(std::max(len, 0)) > limit) {
        return std::unexpected(too_large());
      }
      auto* p = static_cast<const char*>(xcb_get_property_value(r.get()));
      return std::optional<std::string>(std::string(p, size_t(std::max(len, 0))));
    }
    // The INCR value is a lower bound of the size: a larger one is refused before any chunk.
    if (r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
      uint32_t announced = 0;
      std::memcpy(&announced, xcb_get_property_value(r.get()), 4);
      if (announced > limit) return std::unexpected(too_large());
    }
    // INCR: each new value is a chunk; an empty one ends the transfer.
    std::string data;
    while (true) {
      // Each chunk gets the full `wait` anew, so the deadline bounds the silence and not the whole
      // transfer. The event raised by the INCR announcement itself came before the SelectionNotify
      // and was dropped in that earlier wait, so it is not mistaken for a chunk.
      ev = wait_event(Clock::now() + wait, [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return pn->atom == atoms.property && pn->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!ev) return std::unexpected(silent());
      std::free(ev);
      r = get();
      if (!r) return std::unexpected(ClipboardError{"The clipboard's answer could not be read."});
      int len = xcb_get_property_value_length(r.get());
      if (len <= 0) break;
      // Counts what really arrives, whatever was announced. Reaching the limit exactly is allowed.
      if (r->bytes_after > 0 || data.size() + size_t(len) > limit) {
        return std::unexpected(too_large());
      }
      data.append(static_cast<const char*>(xcb_get_property_value(r.get())), size_t(len));
    }
    return std::optional<std::string>(std::move(data));
  }
};

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The hand-over needs the owner thread to serve the manager, so it runs here, before the member's
// destructor stops that thread.
X11Clipboard::~X11Clipboard() {
  // What was copied outlives the program where a clipboard manager runs.
  if (impl_) hand_over(std::chrono::milliseconds(1000));
}

bool X11Clipboard::hand_over(std::chrono::milliseconds deadline) {
  Impl& m = *impl_;
  {
    // Held just for this look: serve() needs the same mutex to give the manager the data while we
    // wait below.
    std::lock_guard lock(m.mutex);
    if (!m.item) return false;
  }
  xcb_connection_t* c = m.reader.c;
  Reply<xcb_get_selection_owner_reply_t> ours(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m.atoms.clipboard), nullptr));
  // `item` can outlive our ownership until the thread has handled the clear event, so the server
  // is asked as well.
  if (!ours || ours->owner != m.owner.window) return false;
  Reply<xcb_get_selection_owner_reply_t> manager(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m.atoms.manager), nullptr));
  if (!manager || manager->owner == XCB_NONE) return false;
  {
    std::lock_guard lock(m.save_mutex);
    // Reset before the request goes out; afterwards it could wipe an answer that has already come.
    m.save_state = 0;
  }
  // The manager asks our owner thread for every target, then answers the owner window.
  xcb_convert_selection(m.owner.c, m.owner.window, m.atoms.manager, m.atoms.save_targets,
                        XCB_ATOM_NONE, XCB_CURRENT_TIME);
  xcb_flush(m.owner.c);
  if (m.wake[1] >= 0) (void)!::write(m.wake[1], "x", 1);
  std::unique_lock lock(m.save_mutex);
  // The predicate is tested before sleeping, so an answer that came before this line is not lost.
  // A refusal and a timeout both return false.
  m.save_answered.wait_for(lock, deadline, [&] { return m.save_state != 0; });
  return m.save_state == 1;
}

std::expected<std::unique_ptr<X11Clipboard>, ClipboardError> X11Clipboard::connect(
    const std::string& display) {
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  // On this and the later failure `impl` goes out of scope, and its destructor releases whatever
  // was opened so far.
  if (!impl->owner.open(display) || !impl->reader.open(display)) {
    return std::unexpected(ClipboardError{"Cannot reach the X server for the clipboard."});
  }
  // Loaded before the thread starts and not changed afterwards, so both threads read the atoms
  // without a lock.
  impl->atoms.load(impl->owner.c);
  if (::pipe(impl->wake) != 0) {
    return std::unexpected(ClipboardError{"Cannot start the clipboard's thread."});
  }
  // The Impl stays at one heap address while its unique_ptr moves, and its destructor joins the
  // thread, so the pointer outlasts its use.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

std::expected<void, ClipboardError> X11Clipboard::write(ClipboardItem item) {
  Impl& m = *impl_;
  // Held until the server confirms, so that a late clear of an earlier ownership cannot drop
  // the new entry.
  std::lock_guard lock(m.mutex);
  // Must run before `item` is moved from. The offers are in place before the selection is taken,
  // so the first request already finds the new bytes.
  m.set_offers(item);
  m.item = std::move(item);
  xcb_set_selection_owner(m.owner.c, m.owner.window, m.atoms.clipboard, XCB_CURRENT_TIME);
  // Taking a selection has no reply of its own, so asking who owns it is how success is known; the
  // round trip also sends the request.
  Reply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
      m.owner.c, xcb_get_selection_owner(m.owner.c, m.atoms.clipboard), nullptr));
  if (!r || r->owner != m.owner.window) {
    return std::unexpected(ClipboardError{"The clipboard could not be taken."});
  }
  return {};
}

std::expected<std::optional<ClipboardItem>, ClipboardError> X11Clipboard::read(
    std::chrono::milliseconds deadline, size_t limit) {
  Impl& m = *impl_;
  std::lock_guard read_lock(m.read_mutex);
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      m.reader.c, xcb_get_selection_owner(m.reader.c, m.atoms.clipboard), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::optional<ClipboardItem>();
  // Our own item is returned as it was written, without a transfer, so the deadline and the limit
  // play no part.
  if (owner->owner == m.owner.window) {
    std::lock_guard lock(m.mutex);
    return m.item;
  }
  auto targets = m.fetch(m.atoms.targets, deadline, limit);
  if (!targets) return std::unexpected(targets.error());
  std::vector<xcb_atom_t> offered;
  if (*targets) {
    // Whole atoms count and loose bytes are dropped: an answer of 3 bytes gives none, and the
    // owner is then treated as one that lists nothing.
    size_t n = (*targets)->size() / sizeof(xcb_atom_t);
    offered.resize(n);
    if (n > 0) std::memcpy(offered.data(), (*targets)->data(), n * sizeof(xcb_atom_t));
  }
  auto has = [&](xcb_atom_t a) {
    return std::find(offered.begin(), offered.end(), a) != offered.end();
  };
  // Owners that do not list their targets still get asked for text.
  xcb_atom_t order[] = {m.atoms.entry, m.atoms.uri_list, m.atoms.png, m.atoms.utf8,
                        m.atoms.text_plain};
  for (xcb_atom_t target : order) {
    bool plain_text = target == m.atoms.utf8 || target == m.atoms.text_plain;
    if (!has(target) && !(offered.empty() && plain_text)) continue;
    auto bytes = m.fetch(target, deadline, limit);
    // An error ends the read at once, so a silent owner costs one deadline and not one per target.
    // A refusal, an entry that does not decode and an empty file list move on to the next target.
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) continue;
    const std::string& b = **bytes;
    if (target == m.atoms.entry) {
      if (auto t = decode_private(b)) return std::optional<ClipboardItem>(*t);
    } else if (target == m.atoms.uri_list) {
      auto paths = decode_uri_list(b);
      if (!paths.empty()) return std::optional<ClipboardItem>(ClipboardFiles{std::move(paths)});
    } else if (target == m.atoms.png) {
      return std::optional<ClipboardItem>(
          ClipboardImage{"png", std::vector<uint8_t>(b.begin(), b.end())});
    } else {
      return std::optional<ClipboardItem>(ClipboardText{valid_utf8(b), std::nullopt});
    }
  }
  return std::optional<ClipboardItem>();
}

}  // namespace pelm::platform
