#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HidDevice/Device/HidBase.h"
#include "HidDevice/DeviceManager.h"
#include "base/UsbIds.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/InterfacePath.h"

namespace qz4 {

// Pause between losing the connected card and looking for another one.
inline constexpr std::uint32_t kSwitchOverPauseMs = 200;

// The device stack: owns the manager and the transport of the connected card,
// finds cards by their ids and connects to one. All on the UI thread.
//
// A transport that a receive loop or a write on another thread still uses when it
// is let go is kept until the manager no longer reports it in use, so the UI never
// waits for the card and nothing is freed under a running call.
class CHidDeviceBuilder {
 public:
  CHidDeviceBuilder() = default;
  ~CHidDeviceBuilder();
  CHidDeviceBuilder(const CHidDeviceBuilder&) = delete;
  CHidDeviceBuilder& operator=(const CHidDeviceBuilder&) = delete;

  // `backend` null: the build's backends (hidraw, plus the virtual cards of
  // $QZ4_VIRTUAL_CARDS). False when the protocol is null or the manager's thread
  // cannot be started.
  bool Init(ICommProtocol* protocol, std::unique_ptr<IHidBackend> backend = nullptr,
            const DeviceManagerTimings& timings = {});

  // Returns the number of matching interfaces; keeps the first 10 paths.
  std::int32_t FindDevices(std::uint16_t vid, std::uint16_t pid);
  bool ConnectFirst();
  bool ConnectPath(const char16_t* path);

  // Closes the manager and forgets the current path (the card is gone).
  void Disconnect();

  // Null when not connected.
  const char16_t* GetCurrentPath() const;

  CDeviceManager* GetManager() const { return m_manager.get(); }
  CHidBase* GetTransport() const { return m_transport.get(); }
  std::int32_t FoundCount() const { return m_foundCount; }
  const char16_t* FoundPath(int index) const;
  std::uint16_t VendorId() const { return m_vendorId; }
  std::uint16_t ProductId() const { return m_productId; }

 private:
  // Destroys `transport` now, or once nothing uses it any more.
  void LetGo(std::unique_ptr<CHidBase> transport);

  std::unique_ptr<IHidBackend> m_backend;
  std::unique_ptr<CDeviceManager> m_manager;
  std::unique_ptr<CHidBase> m_transport;
  std::vector<std::unique_ptr<CHidBase>> m_lingering;  // let go of, but still in use
  ICommProtocol* m_protocol = nullptr;
  char16_t m_paths[kMaxFoundDevices][kDevicePathUnits] = {};
  std::int32_t m_foundCount = 0;
  std::u16string m_currentPath;
  std::uint16_t m_vendorId = 0;
  std::uint16_t m_productId = 0;
};

// Following the card as it comes and goes, for the configured ids; the program calls
// these for each presence event, on the UI thread, and nothing here waits.
// Arrival: while not connected, a path with these ids is connected.
bool OnDeviceArrived(CHidDeviceBuilder& stack, std::u16string_view path, std::uint16_t vid, std::uint16_t pid);
// Removal: the connected card's departure (path compared without case) closes the link;
// others are ignored. True when the connected card went: the caller then gives the system
// kSwitchOverPauseMs before ConnectRemainingCard, without holding up its thread.
bool OnDeviceRemoved(CHidDeviceBuilder& stack, std::u16string_view path);
// Connects the first card with these ids still present, unless one is connected (it may
// have arrived during the pause). True when one is connected now.
bool ConnectRemainingCard(CHidDeviceBuilder& stack, std::uint16_t vid, std::uint16_t pid);

}  // namespace qz4
