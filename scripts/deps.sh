#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, if missing.
# Sourced or run by scripts/run.sh and scripts/test.sh.
set -euo pipefail

QZ4_PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # libraries
  qt6-base-dev libxcb1-dev x11proto-dev libpugixml-dev libsdl2-dev libhidapi-dev libudev-dev libmad0-dev libsoxr-dev
  libpulse-dev libglib2.0-dev libfontconfig-dev
  # the Wayland platform plugin, and Qt's own texts in the program's languages
  qt6-wayland qt6-translations-l10n
  # fonts the layouts ask for
  fonts-noto-cjk
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev lame xvfb xauth xdotool dbus-daemon trayer
  lldb  # the crash dump tests open the dumps in it
  # desktops the whole-program tests run on: a window manager with a compositor, headless
  # Wayland, keyboard layouts, GNOME's keybinding schema, a sound server with null sinks
  openbox xcompmgr x11-apps weston xkb-data x11-xkb-utils gnome-settings-daemon-common libglib2.0-bin
  pulseaudio pulseaudio-utils
  # fuzzing (libFuzzer comes with clang's runtime libraries)
  clang libclang-rt-14-dev
  # the format check, and a faster linker for the test builds
  clang-format lld
  # the Debian package and its checks (scripts/package.sh, tests/package/check.sh)
  dpkg-dev file lintian desktop-file-utils appstream bash-completion
)

missing=()
for p in "${QZ4_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "==> installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
