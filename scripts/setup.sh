#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the front ends need,
# when they are missing. Runs apt-get itself when it can (root, or sudo
# without a password); otherwise prints the exact command to run.
set -eu
packages=(
  build-essential cmake pkg-config python3
  libncurses-dev libchafa-dev libglib2.0-dev libsdl2-dev libpng-dev libcfitsio-dev libgif-dev
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  console-setup-linux psf-unifont
  tmux xvfb xdotool x11-utils imagemagick xterm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Please run: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
