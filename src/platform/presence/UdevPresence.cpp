/*
 * Reports hidraw nodes coming and going, as told by a udev monitor, under interface paths that
 * carry the ids of the parent HID device. The factory sets up the monitor and hands it to the
 * source, which first learns the nodes already present. From then on a map from node to path is
 * updated by arrivals and consulted on removals, since the ids are read from the device only while
 * it exists. The HID_ID parser supplies those ids.
 */
#include <libudev.h>

#include <cstdio>
#include <map>

#include "base/Log.h"
#include "platform/hid/InterfacePath.h"
#include "platform/presence/DevicePresence.h"
#include "platform/presence/HidId.h"

namespace qz4 {

namespace {

// A removed node can no longer be asked for its ids, so the path each node had
// when it arrived is remembered.
class CUdevPresence final : public IPresenceSource {
 public:
  // The monitor is already receiving when the present nodes are listed, so a card plugged in
  // meanwhile is not missed; if it shows up both ways, its add event just rewrites the same map
  // key.
  CUdevPresence(udev* u, udev_monitor* monitor) : m_udev(u), m_monitor(monitor) { LearnPresentNodes(); }
  ~CUdevPresence() override {
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
  }

  int Fd() const override { return udev_monitor_get_fd(m_monitor); }

  void ReadEvents(std::vector<PresenceEvent>& events) override {
    while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
      const char* action = udev_device_get_action(d);
      const char* node = udev_device_get_devnode(d);
      if (action != nullptr && node != nullptr) {
        const std::string a = action;
        if (a == "add") {
          const std::string path = PathOf(d, node);
          m_paths[node] = path;
          events.push_back({PresenceEvent::Kind::Arrived, path});
        } else if (a == "remove") {
          const auto known = m_paths.find(node);
          // A node that was never learnt is reported under its bare name, the same form PathOf
          // gives a device without ids.
          events.push_back({PresenceEvent::Kind::Removed, known != m_paths.end() ? known->second : node});
          if (known != m_paths.end()) m_paths.erase(known);
        }
      }
      udev_device_unref(d);
    }
  }

 private:
  static std::string PathOf(udev_device* d, const char* node) {
    // The parent belongs to `d` and takes no unref of its own; it is valid only as long as `d` is.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(d, "hid", nullptr);
    const char* id = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    if (id == nullptr || !ParseHidId(id, vid, pid)) return node;  // no ids: matches no card
    return HidrawInterfacePath(node, vid, pid);
  }

  void LearnPresentNodes() {
    udev_enumerate* e = udev_enumerate_new(m_udev);
    if (e == nullptr) return;
    if (udev_enumerate_add_match_subsystem(e, "hidraw") >= 0 && udev_enumerate_scan_devices(e) >= 0) {
      udev_list_entry* entry;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* d = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (d == nullptr) continue;
        // Fills the map without raising Arrived, so a card present from the start still gets its
        // full path on removal.
        if (const char* node = udev_device_get_devnode(d)) m_paths[node] = PathOf(d, node);
        udev_device_unref(d);
      }
    }
    udev_enumerate_unref(e);
  }

  udev* m_udev;
  udev_monitor* m_monitor;
  std::map<std::string, std::string> m_paths;  // node -> interface path
};

}  // namespace

bool ParseHidId(const char* text, std::uint16_t& vid, std::uint16_t& pid) {
  unsigned bus = 0;
  unsigned v = 0;
  unsigned p = 0;
  int used = 0;
  // %n is not counted in the result, so three means all ids were read, and `used` then shows
  // whether text follows them. "0003:00001209:00000001" gives vid 0x1209, pid 1 and used 22, the
  // end of the string. On failure the outputs stay untouched.
  if (text == nullptr || std::sscanf(text, "%x:%x:%x%n", &bus, &v, &p, &used) != 3 || text[used] != '\0' ||
      v > 0xFFFF || p > 0xFFFF)
    return false;
  vid = static_cast<std::uint16_t>(v);
  pid = static_cast<std::uint16_t>(p);
  return true;
}

std::unique_ptr<IPresenceSource> MakeUdevPresence() {
  udev* u = udev_new();
  if (u == nullptr) {
    QZ4_LOG("udev_new failed");
    return nullptr;
  }
  udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
  if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    QZ4_LOG("udev monitor for hidraw not available");
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(u);
    return nullptr;
  }
  // From here the object owns both references and drops them in its destructor.
  return std::make_unique<CUdevPresence>(u, monitor);
}

}  // namespace qz4
