#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <string>

#include "platform/hotkeys/GlobalHotkeys.h"

namespace qz4 {

// Hotkeys through the desktop portal's global shortcuts, for Wayland sessions where no
// program may grab keys. One portal session holds one shortcut per registered id, with
// the combination as its preferred trigger; the desktop may ask the user to confirm or
// change it, and it stays the desktop's to change. Any change of the set closes the
// session and binds the new set in a fresh one (a portal cannot unbind a single
// shortcut), batched so a whole RegisterAll costs one session. Without the portal, the
// backend registers nothing and says so once in the log.
//
// Thread rules: as IGlobalHotkeys. Every D-Bus call is asynchronous, so the UI thread
// never waits on the desktop; answers and activations come through the event loop.
class CPortalHotkeys final : public QObject, public IGlobalHotkeys {
  Q_OBJECT

 public:
  // `onUnavailable`, when given, is called once the portal turns out to offer no global
  // shortcuts (possibly from inside the constructor) and replaces the log line.
  explicit CPortalHotkeys(QDBusConnection bus = QDBusConnection::sessionBus(),
                          std::function<void()> onUnavailable = {});
  ~CPortalHotkeys() override;

  // Unknown until the portal answered the version question; false afterwards when it
  // has no global shortcuts.
  bool Available() const { return m_availability == Availability::kYes; }
  bool Answered() const { return m_availability != Availability::kUnknown; }
  // The object path of the live session, empty when none.
  QString SessionPath() const { return m_session; }

  const char* Name() const override { return "portal"; }
  void SetActivatedHandler(ActivatedHandler handler) override { m_handler = std::move(handler); }
  HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view description) override;
  void Unregister(int id) override;
  bool IsRegistered(int id) const override { return m_bound.count(id) != 0; }

 private Q_SLOTS:
  void OnVersion(const QDBusMessage& reply);
  void OnVersionError(const QDBusError& error);
  void OnCreateResponse(uint response, const QVariantMap& results);
  void OnBindResponse(uint response, const QVariantMap& results);
  void OnCallReply(const QDBusMessage& reply);
  void OnCallError(const QDBusError& error);
  void OnActivated(const QDBusMessage& message);

 private:
  enum class Availability { kUnknown, kYes, kNo };
  enum class Step { kIdle, kCreating, kBinding };
  struct Wanted {
    std::uint32_t hotkey = 0;
    QString description;
  };

  void ScheduleSync();
  void Sync();
  void CloseSession();
  void Bind();
  void Unavailable(const char* why);
  // Listens for the Response of the request a call with `token` is about to make.
  QString ListenForResponse(const QString& token, const char* slot);
  void StopListening();
  QString NewToken();

  QDBusConnection m_bus;
  Availability m_availability = Availability::kUnknown;
  Step m_step = Step::kIdle;
  bool m_syncQueued = false;
  bool m_dirty = false;  // the set changed while a step was under way
  std::map<int, Wanted> m_wanted;
  std::set<int> m_bound;  // bound in the live session
  std::set<int> m_binding;
  QString m_session;
  QString m_requestPath;
  const char* m_requestSlot = nullptr;
  unsigned m_tokenCounter = 0;
  ActivatedHandler m_handler;
  std::function<void()> m_onUnavailable;
};

// The portal while it may offer global shortcuts; once it turns out to have none, the
// backend `fallback` makes (GNOME's keybindings, say) takes every registration, the
// earlier ones included. Thread rules: as IGlobalHotkeys.
std::unique_ptr<IGlobalHotkeys> CreatePortalWithFallback(QDBusConnection bus,
                                                         std::function<std::unique_ptr<IGlobalHotkeys>()> fallback);

}  // namespace qz4
