/*
 * Builds a ready CMoodApp that a test can steer and watch from outside. SetUp picks the headless
 * drivers and an empty folder; the test then fills in the members it needs and may write a pack;
 * MakeApp packs these into an AppEnvironment and initialises the application. m_devices and
 * m_streamName are checked for null inside MakeApp, so set them before calling it. The hotkey
 * state and the stream name are shared with the fakes, which is how a test sees what the
 * application did.
 */
#pragma once

// A whole application on the offscreen platform, SDL's disk driver and fake hotkeys,
// with its settings, clip pack and environment in a folder of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeGlobalHotkeys.h"
#include "effects/ClipPackFormat.h"
#include "platform/audio/AudioOutput.h"
#include "shell/MoodApp.h"

namespace qz4 {

// An output that opens, never renders, and tells the name the player gave its stream.
class NamedStreamOutput final : public IAudioOutput {
 public:
  explicit NamedStreamOutput(std::shared_ptr<std::string> name) : m_name(std::move(name)) {}
  void SelectDevice(std::string_view) override {}
  void SetStreamName(std::string_view name) override { m_name->assign(name); }
  bool Open(const AudioOutputFormat&, IAudioRenderer*) override { return m_open = true; }
  void Close() override { m_open = false; }
  bool IsOpen() const override { return m_open; }

 private:
  std::shared_ptr<std::string> m_name;
  bool m_open = false;
};

class DesktopApp : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep parallel runs apart; removing the folder first clears what
    // an aborted run with the same id left behind.
    m_dir = std::filesystem::temp_directory_path() /
            ("qz4-desktop-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  std::string SettingsPath() const { return PathOf("qz4config.ini"); }

  // A pack holding one clip: `key` as `ms` milliseconds of 48 kHz mono 16-bit sound.
  void WritePack(const std::string& key, int ms) {
    // 48 samples a millisecond at 2 bytes each: 100 ms gives 9600 data bytes after the 44-byte
    // header.
    const std::uint32_t data = static_cast<std::uint32_t>(ms) * 48 * 2;
    std::vector<std::uint8_t> wav(44 + data, 0);
    const auto put32 = [&wav](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::memcpy(wav.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 + data - 8.
    put32(4, 36 + data);
    std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    // Each of these writes fills two adjacent 16-bit fields, the earlier one in the low half
    // because the bytes go out lowest first.
    put32(20, 1 | (1u << 16));  // PCM, mono
    put32(24, 48000);
    put32(28, 96000);
    put32(32, 2 | (16u << 16));
    std::memcpy(wav.data() + 36, "data", 4);
    put32(40, data);
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2) wav[i + 1] = 0x20;  // a steady level
    const clippack::ClipInput clip{key, wav};
    const std::vector<std::uint8_t> image = clippack::BuildImage(std::span(&clip, 1));
    // A failure here leaves WritePack only; the calling test goes on.
    ASSERT_FALSE(image.empty());
    std::ofstream(PathOf("clips.pak"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }

  std::unique_ptr<CMoodApp> MakeApp() {
    AppEnvironment env;
    env.watchPresence = false;
    env.settingsPath = SettingsPath();
    env.clipPackPath = PathOf("clips.pak");
    env.deviceIdsPath = PathOf("data.dat");
    env.virtualCards = m_dir.string();
    env.hotkeys = [state = m_hotkeys] { return std::make_unique<FakeGlobalHotkeys>(state); };
    // Looks in m_env at each call, so the machine's own locale cannot leak in. The pointer stays
    // good until that entry changes, and the captured fixture must outlive the application.
    env.environment = [this](const char* name) -> const char* {
      const auto it = m_env.find(name);
      return it == m_env.end() ? nullptr : it->second.c_str();
    };
    if (m_devices) env.audioDevices = [this] { return *m_devices; };
    if (m_streamName) env.audio = [name = m_streamName] { return std::make_unique<NamedStreamOutput>(name); };
    env.programPath = m_programPath;
    auto app = std::make_unique<CMoodApp>(std::move(env));
    // Static because Qt needs argc and argv to stay valid as long as its application object lives.
    static int argc = 1;
    static char name[] = "desktop";
    static char* argv[] = {name, nullptr};
    // EXPECT, since ASSERT cannot be used in a function that returns a value; a failed Init still
    // hands the application back.
    EXPECT_TRUE(app->Init(argc, argv));
    return app;
  }

  std::filesystem::path m_dir;
  std::map<std::string, std::string> m_env;             // the application's whole environment
  std::shared_ptr<std::vector<std::string>> m_devices;  // null: SDL's own list
  std::shared_ptr<std::string> m_streamName;            // null: SDL's output; else a named one's name
  std::string m_programPath;
  std::shared_ptr<FakeGlobalHotkeys::State> m_hotkeys = std::make_shared<FakeGlobalHotkeys::State>();
};

}  // namespace qz4
