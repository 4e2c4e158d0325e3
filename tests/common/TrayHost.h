#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qz4::test {

// Whether a tray host owns the first screen's tray selection. Its window can exist well
// before it takes the selection on a loaded machine, and only then can icons dock.
inline bool TrayOwned(const std::string& display) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> hold(conn, &xcb_disconnect);
  if (xcb_connection_has_error(conn)) return false;
  const char name[] = "_NET_SYSTEM_TRAY_S0";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, sizeof name - 1, name), nullptr), &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;  // nobody ever asked for it
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom), nullptr), &std::free);
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace qz4::test
