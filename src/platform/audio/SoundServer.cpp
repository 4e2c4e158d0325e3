/*
 * Asks the PulseAudio-compatible sound server which sinks it has and turns the answer into names
 * the rest of the program can show or open. Each question goes through ListSoundServerSinks, which
 * connects, pumps a private main loop until OnSink has seen the end of the list, and tears
 * everything down before it returns. FindCardOutput narrows that list to one USB device, and
 * ListOutputDeviceNames reduces it to distinct descriptions or falls back to SDL's list. The calls
 * share nothing but the table of libpulse functions, which is loaded once and not changed
 * afterwards.
 */
#include "platform/audio/SoundServer.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/LoadedLibrary.h"
#include "base/Log.h"
#include "platform/audio/SdlAudioOutput.h"

namespace qz4 {

namespace {

// The libpulse functions used, taken from the library at first use.
struct PulseApi {
  // decltype takes each signature from libpulse's own headers without evaluating the name, so the
  // pointer types match the declarations and no link-time reference arises.
  decltype(&::pa_mainloop_new) MainloopNew = nullptr;
  decltype(&::pa_mainloop_free) MainloopFree = nullptr;
  decltype(&::pa_mainloop_get_api) MainloopGetApi = nullptr;
  decltype(&::pa_mainloop_prepare) MainloopPrepare = nullptr;
  decltype(&::pa_mainloop_poll) MainloopPoll = nullptr;
  decltype(&::pa_mainloop_dispatch) MainloopDispatch = nullptr;
  decltype(&::pa_context_new) ContextNew = nullptr;
  decltype(&::pa_context_unref) ContextUnref = nullptr;
  decltype(&::pa_context_connect) ContextConnect = nullptr;
  decltype(&::pa_context_disconnect) ContextDisconnect = nullptr;
  decltype(&::pa_context_get_state) ContextGetState = nullptr;
  decltype(&::pa_context_get_sink_info_list) GetSinkInfoList = nullptr;
  decltype(&::pa_operation_unref) OperationUnref = nullptr;
  decltype(&::pa_proplist_gets) ProplistGets = nullptr;
};

const PulseApi* LoadPulse() {
  CLoadedLibrary lib("libpulse.so.0", "libpulse");
  if (!lib.IsOpen()) {
    QZ4_LOG_INFO("no sound server names: libpulse cannot be loaded");
    return nullptr;
  }
  auto api = std::make_unique<PulseApi>();
  const bool complete =
      lib.Take("pa_mainloop_new", api->MainloopNew) && lib.Take("pa_mainloop_free", api->MainloopFree) &&
      lib.Take("pa_mainloop_get_api", api->MainloopGetApi) && lib.Take("pa_mainloop_prepare", api->MainloopPrepare) &&
      lib.Take("pa_mainloop_poll", api->MainloopPoll) && lib.Take("pa_mainloop_dispatch", api->MainloopDispatch) &&
      lib.Take("pa_context_new", api->ContextNew) && lib.Take("pa_context_unref", api->ContextUnref) &&
      lib.Take("pa_context_connect", api->ContextConnect) &&
      lib.Take("pa_context_disconnect", api->ContextDisconnect) &&
      lib.Take("pa_context_get_state", api->ContextGetState) &&
      lib.Take("pa_context_get_sink_info_list", api->GetSinkInfoList) &&
      lib.Take("pa_operation_unref", api->OperationUnref) && lib.Take("pa_proplist_gets", api->ProplistGets);
  // One missing function gives up the whole table, so callers test the table pointer and never a
  // single function.
  if (!complete) return nullptr;
  lib.Keep();
  return api.release();  // for the process, like the library
}

const PulseApi* Pulse() {
  // The static is initialised once even when several threads arrive together. A failed load is
  // remembered as null too, so later questions do not try again.
  static const PulseApi* const api = LoadPulse();
  return api;
}

// "1209" (udev writes the ids as four hexadecimal digits); -1 for anything else.
int ParseHexId(const char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure.
  errno = 0;
  const long value = std::strtol(text, &end, 16);
  // "1209" gives 0x1209, which is 4617. "12g9" stops at the g and "10000" exceeds 0xFFFF, so both
  // give -1.
  if (errno != 0 || *end != '\0' || value < 0 || value > 0xFFFF) return -1;
  return static_cast<int>(value);
}

// State shared by ListSoundServerSinks, on whose stack it lives, and OnSink. The callback runs
// inside that function's own main loop calls, on the same thread, so no lock is needed.
struct Query {
  const PulseApi* api = nullptr;
  std::vector<SoundServerSink> sinks;
  bool done = false;
  bool failed = false;
};

// libpulse calls this once per sink with eol 0, then once more with eol positive at the end of the
// list or negative on an error. That last call carries no sink.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol != 0) {
    q->done = true;
    q->failed = eol < 0;
    return;
  }
  if (info == nullptr) return;
  SoundServerSink sink;
  sink.name = info->name != nullptr ? info->name : "";
  sink.description = info->description != nullptr && info->description[0] != '\0' ? info->description : sink.name;
  if (info->proplist != nullptr) {
    const char* bus = q->api->ProplistGets(info->proplist, "device.bus");
    sink.bus = bus != nullptr ? bus : "";
    sink.vendorId = ParseHexId(q->api->ProplistGets(info->proplist, "device.vendor.id"));
    sink.productId = ParseHexId(q->api->ProplistGets(info->proplist, "device.product.id"));
  }
  // The info and its strings belong to libpulse and last only for this callback, which is why the
  // sink holds std::string copies.
  q->sinks.push_back(std::move(sink));
}

}  // namespace

std::optional<std::vector<SoundServerSink>> ListSoundServerSinks(std::chrono::milliseconds timeout) {
  const PulseApi* api = Pulse();
  if (api == nullptr) return std::nullopt;
  pa_mainloop* loop = api->MainloopNew();
  if (loop == nullptr) return std::nullopt;
  pa_context* context = api->ContextNew(api->MainloopGetApi(loop), "LUMAREK QZ4");
  if (context == nullptr) {
    api->MainloopFree(loop);
    return std::nullopt;
  }
  Query query;
  query.api = api;
  bool answered = false;
  // No autospawn: asking for names must never start a sound server.
  if (api->ContextConnect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pa_operation* op = nullptr;
    // Our own loop, driven here with a deadline on every wait: a server that stops
    // answering costs at most `timeout`.
    while (!query.done) {
      const pa_context_state_t state = api->ContextGetState(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
      // The list can be requested only once the context is ready. The null test on op keeps later
      // rounds from requesting it again and collecting every sink twice.
      if (state == PA_CONTEXT_READY && op == nullptr) {
        op = api->GetSinkInfoList(context, &OnSink, &query);
        if (op == nullptr) break;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        QZ4_LOG_INFO("the sound server did not answer within %lld ms", static_cast<long long>(timeout.count()));
        break;
      }
      // The wait is in microseconds and capped at one second, which also keeps it within an int.
      // The default 250 ms gives at most 250000, while a 5 s timeout is waited out in several
      // slices.
      if (api->MainloopPrepare(loop, static_cast<int>(std::min<long long>(left.count(), 1000000))) < 0 ||
          api->MainloopPoll(loop) < 0 || api->MainloopDispatch(loop) < 0)
        break;
    }
    // Sinks gathered before an error or the deadline do not count: a partial list is reported as
    // no answer.
    answered = query.done && !query.failed;
    if (op != nullptr) api->OperationUnref(op);
    api->ContextDisconnect(context);
  }
  // The context works through the loop's API, so it has to be released before the loop is freed.
  api->ContextUnref(context);
  api->MainloopFree(loop);
  if (!answered) return std::nullopt;
  return std::move(query.sinks);
}

std::string FindUsbSink(const std::vector<SoundServerSink>& sinks, std::uint16_t vendorId, std::uint16_t productId) {
  const auto it = std::find_if(sinks.begin(), sinks.end(), [&](const SoundServerSink& s) {
    // The stored ids are ints and the arguments are widened to int, so an absent id of -1 never
    // equals 0xFFFF (65535).
    return s.bus == "usb" && s.vendorId == vendorId && s.productId == productId;
  });
  return it != sinks.end() ? it->description : std::string();
}

std::string FindCardOutput(std::uint16_t vendorId, std::uint16_t productId) {
  // May block for the default timeout of ListSoundServerSinks.
  const auto sinks = ListSoundServerSinks();
  return sinks ? FindUsbSink(*sinks, vendorId, productId) : std::string();
}

std::vector<std::string> ListOutputDeviceNames() {
  const auto sinks = ListSoundServerSinks();
  // Only a missing answer leads to SDL's list. A server that answers with no sinks gives an empty
  // menu list.
  if (!sinks) return ListSdlOutputDevices();
  std::vector<std::string> names;
  // Sinks sharing a description appear once, at the place of the first, since a description is all
  // the caller gets to tell them apart.
  for (const SoundServerSink& s : *sinks)
    if (std::find(names.begin(), names.end(), s.description) == names.end()) names.push_back(s.description);
  return names;
}

}  // namespace qz4
