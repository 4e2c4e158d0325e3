#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built:
#   lintian finds no error; the file list holds what a user needs; the unpacked tree
#   runs (qz4ctl finds its clip pack relative to itself); the menu entry and the
#   AppStream file validate; the hand-written parts agree with the code they describe.
# Usage: tests/package/check.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

version=$(dpkg-deb -f "$deb" Version)

# --- control fields and maintainer scripts
[ "$(dpkg-deb -f "$deb" Section)" = sound ] && pass "section sound" || fail "section is not sound"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsdl2 libhidapi-hidraw0 libmad0 libsoxr0 libpugixml1v5 libudev1 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (shared library dependencies): $depends"
done
pass "Depends from the shared libraries"
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
  [ -x "$scratch/control/$script" ] || fail "no executable $script"
done

# The udev reload is skipped or survives a failing udevadm: the install never fails.
mkdir -p "$scratch/fakebin"
printf '#!/bin/sh\nexit 1\n' >"$scratch/fakebin/udevadm"
chmod +x "$scratch/fakebin/udevadm"
for script in postinst postrm; do
  for arg in configure remove purge upgrade; do
    PATH="$scratch/fakebin:$PATH" sh "$scratch/control/$script" "$arg" || fail "$script $arg fails with a failing udevadm"
    PATH=/nonexistent /bin/sh "$scratch/control/$script" "$arg" ||
      fail "$script $arg fails without udevadm"
  done
done
pass "maintainer scripts never fail the install"

# --- file list
list=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
want=(
  /usr/bin/lumarek-qz4 /usr/bin/qz4ctl
  /usr/share/lumarek-qz4/qz4-clips.pak
  /usr/lib/udev/rules.d/70-lumarek-qz4.rules
  /usr/share/applications/com.lumarek.Qz4.desktop
  /usr/share/metainfo/com.lumarek.Qz4.metainfo.xml
  /usr/share/man/man1/lumarek-qz4.1.gz /usr/share/man/man1/qz4ctl.1.gz
  /usr/share/bash-completion/completions/qz4ctl
  /usr/share/doc/lumarek-qz4/copyright /usr/share/doc/lumarek-qz4/changelog.gz
)
for px in 16 24 32 48 64 256; do want+=("/usr/share/icons/hicolor/${px}x${px}/apps/lumarek-qz4.png"); done
for f in "${want[@]}"; do
  grep -qxF "$f" <<<"$list" || fail "package lacks $f"
done
grep -q 'cardsim' <<<"$list" && fail "the virtual card, a test tool, is in the package"
pass "file list (${#want[@]} files checked)"

# --- lintian: errors fail; warnings are shown
if lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1; then
  pass "lintian: no errors ($(grep -c '^W:' "$scratch/lintian.txt" || true) warnings)"
else
  fail "lintian reports errors"
fi
grep -E '^[EW]:' "$scratch/lintian.txt" || true

# --- the unpacked tree runs where it lies: the pack is found relative to the executable
dpkg -x "$deb" "$scratch/root"
tree="$scratch/root/usr"
(cd / && "$tree/bin/qz4ctl" effects >"$scratch/effects.txt" 2>"$scratch/effects.err") ||
  fail "qz4ctl effects from the unpacked tree: $(cat "$scratch/effects.err")"
rows=$(tail -n +2 "$scratch/effects.txt" | wc -l)
unread=$(tail -n +2 "$scratch/effects.txt" | awk -F'\t' '$5 == "-"' | wc -l)
[ "$rows" -eq 123 ] && [ "$unread" -eq 0 ] && pass "qz4ctl effects from the unpacked tree: 123 clips read" ||
  fail "qz4ctl effects from the unpacked tree: $rows rows, $unread unread"
# Moved elsewhere, the tree still finds its own pack.
mv "$scratch/root" "$scratch/moved"
"$scratch/moved/usr/bin/qz4ctl" effects >/dev/null 2>&1 && pass "relocated tree" || fail "relocated tree"
tree="$scratch/moved/usr"

# --- menu entry and AppStream file
desktop-file-validate "$tree/share/applications/com.lumarek.Qz4.desktop" && pass "desktop-file-validate" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$tree/share/metainfo/com.lumarek.Qz4.metainfo.xml" >"$scratch/as.txt" 2>&1 &&
  pass "appstreamcli validate" || {
  cat "$scratch/as.txt"
  fail "appstreamcli validate"
}
# The icon the menu entry names is installed, and the desktop id is the AppStream id.
grep -qx 'Icon=lumarek-qz4' "$tree/share/applications/com.lumarek.Qz4.desktop" || fail "desktop Icon"
grep -q '<launchable type="desktop-id">com.lumarek.Qz4.desktop</launchable>' \
  "$tree/share/metainfo/com.lumarek.Qz4.metainfo.xml" || fail "AppStream launchable"

# --- hand-written texts agree with the code
first_release=$(grep -o '<release version="[^"]*"' "$tree/share/metainfo/com.lumarek.Qz4.metainfo.xml" | head -1 | cut -d'"' -f2)
changelog_version=$(zcat "$tree/share/doc/lumarek-qz4/changelog.gz" | head -1 | sed -n 's/^[^(]*(\([^)]*\)).*/\1/p')
[ "$first_release" = "$version" ] || fail "newest AppStream release $first_release, package $version"
[ "$changelog_version" = "$version" ] || fail "newest changelog entry $changelog_version, package $version"

vid=$(sed -n 's/.*kDefaultVendorId = 0x\([0-9A-Fa-f]*\).*/\1/p' "$src/src/base/UsbIds.h" | tr 'A-F' 'a-f')
pid=$(sed -n 's/.*kDefaultProductId = 0x\([0-9A-Fa-f]*\).*/\1/p' "$src/src/base/UsbIds.h" | tr 'A-F' 'a-f')
rule="$tree/lib/udev/rules.d/70-lumarek-qz4.rules"
grep -q "ATTRS{idVendor}==\"$vid\", ATTRS{idProduct}==\"$pid\", TAG+=\"uaccess\"" "$rule" ||
  fail "udev rule does not name $vid:$pid with uaccess"
grep -qi "<modalias>usb:v${vid}p${pid}d\*</modalias>" "$tree/share/metainfo/com.lumarek.Qz4.metainfo.xml" ||
  fail "AppStream modalias does not name $vid:$pid"

help_commands=$("$tree/bin/qz4ctl" --help | awk '/^  [a-z]/ {print $1}' | sort | tr '\n' ' ')
completion_commands=$(sed -n 's/^ *local commands="\(.*\)"/\1/p' "$tree/share/bash-completion/completions/qz4ctl" |
  tr ' ' '\n' | sort | tr '\n' ' ')
[ "$help_commands" = "$completion_commands" ] || fail "completion commands '$completion_commands', --help '$help_commands'"
for c in $help_commands; do
  zcat "$tree/share/man/man1/qz4ctl.1.gz" | grep -q "^\\\\fB$c" || fail "qz4ctl(1) lacks the command $c"
done
for s in $("$tree/bin/lumarek-qz4" --help | grep -oE '^  -[-a-z]+'); do
  zcat "$tree/share/man/man1/lumarek-qz4.1.gz" | grep -qF "${s//-/\\-}" || fail "lumarek-qz4(1) lacks $s"
done
pass "versions, ids, commands and switches agree"

# --- the completion, run as bash runs it, with the unpacked qz4ctl first in PATH
complete_line() {
  PATH="$tree/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _qz4ctl
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' "$tree/share/bash-completion/completions/qz4ctl" "$@"
}
# want|typed line; a line that ends in a space completes an empty word.
completion_cases=(
  "play prepare|qz4ctl p"
  "A B C|qz4ctl load --key "
  "zcr_ccyx|qz4ctl play zcr_cc"
  "show|qz4ctl config "
  "--pack|qz4ctl effects --"
  "--verbose --vid|qz4ctl devices --v"
)
for c in "${completion_cases[@]}"; do
  want=${c%%|*}
  line=${c#*|}
  read -r -a words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  got=$(cd "$scratch" && complete_line "${words[@]}")
  [ "$got" = "$want " ] || fail "completion of '$line': got '$got', want '$want'"
done
pass "bash completion (${#completion_cases[@]} command lines)"

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check: all passed ($deb)"
