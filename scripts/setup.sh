#!/usr/bin/env bash
# Installs the Debian packages the build and the front ends need, when they
# are missing; "test" adds what the tests and the source checks need, "bench"
# what the benchmarks need. Runs apt-get itself when it can (root, or sudo
# without a password); otherwise prints the exact command to run.
set -eu
packages=(
  build-essential cmake pkg-config python3
  libncurses-dev libchafa-dev libglib2.0-dev libsdl2-dev libx11-dev libpng-dev zlib1g-dev libgif-dev
  wcslib-dev liberfa-dev
  console-setup-linux psf-unifont
)
# The end-to-end scripts and the timed benchmark scripts drive the programs in
# these (openbox: a window manager for the desktop window's full screen).
drivers=(tmux xvfb xdotool x11-utils imagemagick xterm openbox)
for group in "$@"; do
  case "$group" in
    # astropy checks the tool's zscale levels; clang builds the fuzzers of the tests' smoke run; cfitsio
    # makes and reads the tool tests' FITS files; the camera pairs find is tested on and the nights
    # track is tested on are made (scripts/camera_pairs.py, camera_sequence.py) from skimage's
    # deep-field picture and iraf's M51 frame, with scipy and astropy; the sky tests render frames from
    # the stars of the Tycho-2 index files, solve them with solve-field, and name a minor planet of
    # kstars-data's list where ephem puts it.
    test) packages+=(libgtest-dev clang-format git python3-astropy libcfitsio-dev clang libclang-rt-14-dev
      python3-scipy python3-skimage iraf astrometry.net astrometry-data-tycho2-10-19
      astrometry-data-tycho2-09-littleendian kstars-data python3-ephem "${drivers[@]}") ;;
    # hyperfine times the whole-process benchmarks and time (/usr/bin/time -v) gives their peak memory;
    # astroalign is the peer align --auto is timed against, and with sep the peer of find, on camera
    # pairs made as for the tests; track is timed on a night made as for the tests; kstars-data's minor
    # planets are the bodies the ephemeris benchmark repeats.
    bench) packages+=(libbenchmark-dev python3-astroalign python3-sep python3-astropy python3-scipy python3-skimage
      hyperfine time kstars-data "${drivers[@]}") ;;
    *) echo "unknown group: $group (test, bench)" >&2; exit 2 ;;
  esac
done
# The picture benchmarks also blink a galaxy frame that comes with iraf (dev/pix.pix), and the camera
# pairs of find's benchmark are made from it too.
case " $* " in *" bench "*) packages+=(iraf) ;; esac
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
