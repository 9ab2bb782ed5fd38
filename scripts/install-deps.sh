#!/usr/bin/env bash
# Installs the Debian packages Quillnest needs, when any is missing:
#   scripts/install-deps.sh --run   what building and running the program needs (scripts/run.sh)
#   scripts/install-deps.sh         that and everything the tests, checks and the Windows build
#                                   need (scripts/test.sh)
set -euo pipefail

# Building, and running on X11 or Wayland: Qt with its wayland platform and its Japanese texts,
# a Japanese font, xdg-open for the opened files and folders.
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libx11-dev libx11-xcb-dev libxfixes-dev libwayland-dev libwayland-bin qt6-wayland
  fonts-ipafont-gothic qt6-translations-l10n xdg-utils
)
test_packages=(
  clang-format clang-tidy clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xclip xdotool x11-utils trayer openbox
  xfwm4
  dbus dbus-daemon libglib2.0-bin haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  imagemagick dos2unix python3
  dpkg-dev file lintian appstream desktop-file-utils
  x11-apps parcellite copyq diodon clipit xfce4-clipman gpaste-2
  nedit
  sway wl-clipboard foot mousepad libxkbcommon-dev fonts-dejavu-core
  python3-dbus python3-gi util-linux
  mutter xwayland gnome-shell gnome-shell-extension-appindicator gnome-text-editor
  kwin-wayland plasma-workspace plasma-desktop kactivitymanagerd kwrite qtwayland5 wayland-utils
  libreoffice-writer libreoffice-gtk3
  g++-mingw-w64-x86-64 wine64 locales
)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [--run]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# The Windows tests run Wine a second time as a Japanese Windows (code page 932): Wine takes its
# code page from this locale, so it must exist.
ensure_japanese_locale() {
  if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then return; fi
  "${sudo[@]}" sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_japanese_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
ensure_japanese_locale
