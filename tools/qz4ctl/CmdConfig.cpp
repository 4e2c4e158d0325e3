// qz4ctl config show [--json] [FILE]: the settings as the program reads them. Reads
// only; never creates or rewrites the file.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "base/Log.h"
#include "base/Text.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace {

void AppendEscaped(std::string& out, const std::string& utf8) {
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
}

// A stored text as a JSON string. Lone surrogates (the bytes of a file name that are not
// UTF-8) become \u escapes, so the output stays valid UTF-8 and a reader can still get
// the bytes back.
std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  std::size_t run = 0;  // start of the text not written yet
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // a pair: an ordinary character
      continue;
    }
    if (c < 0xD800 || c > 0xDFFF) continue;
    AppendEscaped(out, qz4::ToUtf8(text.substr(run, i - run)));
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
    out += buf;
    run = i + 1;
  }
  AppendEscaped(out, qz4::ToUtf8(text.substr(run)));
  return out + "\"";
}

std::string Json(const qz4::CSettingsStore& s) {
  std::string out = "{\"volume\": " + std::to_string(s.Volume()) + ", \"topMost\": " + std::to_string(s.TopMost()) +
                    ", \"hotkeysEnabled\": " + std::to_string(s.HotkeysEnabled() ? 1 : 0) + ", \"hotkeys\": [";
  const char* sep = "";
  for (const auto& [id, hotkey] : s.Hotkeys().Entries()) {
    out += sep;
    out += "{\"id\": " + std::to_string(id) + ", \"hotkey\": " + std::to_string(hotkey) +
           ", \"text\": " + JsonString(s.FormatHotkeyText(id)) + "}";
    sep = ", ";
  }
  out += "], \"customEffects\": [";
  sep = "";
  const auto effects = s.CustomEffects();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    out += sep;
    out += "{\"id\": " + std::to_string(kFirstCustomId + static_cast<int>(i)) +
           ", \"name\": " + JsonString(qz4::FixedView(effects[i].name)) +
           ", \"path\": " + JsonString(qz4::FixedView(effects[i].source)) + "}";
    sep = ", ";
  }
  out += "], \"language\": " + (s.Language() == kNoLanguageChoice ? std::string("null") : std::to_string(s.Language()));
  out += ", \"outputDevice\": " + JsonString(qz4::ToUtf16(s.OutputDevice()));
  return out + "}\n";
}

// The stored choice and what it means; none leaves it to the locale.
std::string LanguageText(int language) {
  switch (language) {
    case 0:
      return "0 (Chinese)";
    case 1:
      return "1 (English)";
    default:
      return "none (the locale decides)";
  }
}

std::string PlainText(const qz4::CSettingsStore& s) {
  std::string out = "file: " + s.Path() + "\n";
  out += "volume: " + std::to_string(s.Volume()) + "\n";
  out += "TopMost: " + std::to_string(s.TopMost()) + "\n";
  out += std::string("hotkeys: ") + (s.HotkeysEnabled() ? "on" : "off") + "\n";
  out += "Language: " + LanguageText(s.Language()) + "\n";
  // Quoted, as blanks at the ends of a device name are part of it.
  // No key at all is the automatic output: the card's own while it is there.
  const std::string output = s.OutputAutomatic()        ? std::string("automatic (the card first)")
                             : s.OutputDevice().empty() ? std::string("system default")
                                                        : "\"" + s.OutputDevice() + "\"";
  out += "OutputDevice: " + output + "\n";
  out += "MonitorDevice: " + (s.MonitorDevice().empty() ? std::string("off") : "\"" + s.MonitorDevice() + "\"") + "\n";
  out += "MonitorVolume: " + std::to_string(s.MonitorVolume()) + "\n";
  for (const auto& [id, hotkey] : s.Hotkeys().Entries()) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "  %d  0x%08x  ", id, hotkey);
    out += buf + qz4::ToUtf8(s.FormatHotkeyText(id)) + "\n";
  }
  const auto effects = s.CustomEffects();
  out += "custom effects: " + std::to_string(effects.size()) + "\n";
  for (std::size_t i = 0; i < effects.size(); ++i)
    out += "  " + std::to_string(kFirstCustomId + static_cast<int>(i)) + "  " +
           qz4::ToUtf8(qz4::FixedView(effects[i].name)) + "  " + qz4::ToUtf8(qz4::FixedView(effects[i].source)) + "\n";
  return out;
}

int ConfigUsage() {
  std::fputs("usage: qz4ctl config show [--json] [FILE]\n", stderr);
  return 2;
}

}  // namespace

int CmdConfig(CommandArgs args) {
  if (args.empty() || args[0] != "show") return ConfigUsage();
  bool json = false;
  std::string path;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return ConfigUsage();
    } else if (path.empty()) {
      path = std::string(args[i]);
    } else {
      return ConfigUsage();
    }
  }
  if (path.empty()) path = qz4::UserSettingsPath();
  if (path.empty()) {
    std::fputs("qz4ctl: no home folder, so no settings file\n", stderr);
    return 1;
  }

  qz4::log::SetStderrEnabled(false);  // the outcome is reported below, once
  qz4::CSettingsStore settings;
  const qz4::ReadResult result = settings.ReadSettings(path);
  qz4::log::SetStderrEnabled(true);
  if (result == qz4::ReadResult::kMissing) {
    std::fprintf(stderr, "qz4ctl: no settings file at %s\n", path.c_str());
    return 1;
  }
  if (result == qz4::ReadResult::kFailed) {
    std::fprintf(stderr, "qz4ctl: cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string out = json ? Json(settings) : PlainText(settings);
  if (std::fputs(out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace qz4
