#!/usr/bin/env bash
# Installs the Debian packages that are missing and builds libavcodec for Windows.
#
#   scripts/setup.sh [x64] [x86] [bench]   the Windows targets to prepare; x64 and x86 by default
#
# bench  a second libavcodec for Windows x64 with the parsers and every decoder our own decoders
#        stand beside: the peer that scripts/bench.sh --graph times the module against. It is never
#        linked into the module.
#
# QUORVANTEL_CACHE          where the results are kept (default: .cache in the project)
# QUORVANTEL_FFMPEG_SOURCE  a ready FFmpeg source tree, in place of Debian's source package
source "$(dirname "$0")/common.sh"

PACKAGES=(
  cmake ninja-build make g++ pkg-config nasm dpkg-dev xz-utils
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  clang clang-format clang-tidy libclang-rt-dev llvm
  googletest ffmpeg libavcodec-dev libswresample-dev
  wine wine64 gstreamer1.0-plugins-base gstreamer1.0-plugins-good xvfb xauth imagemagick
)

# LGPL, and nothing but what stands behind codecs/libav.
LIBAV_OPTIONS=(
  --disable-everything --disable-autodetect --disable-programs --disable-doc --disable-debug
  --disable-avformat --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample
  --disable-network --enable-w32threads "--enable-decoder=ac3,eac3,dca,aac" --enable-encoder=ac3
)

# The benchmark's peer: what a user of bare libavcodec would build to play the same streams.
BENCH_LIBAV_OPTIONS=(
  --disable-everything --disable-autodetect --disable-programs --disable-doc --disable-debug
  --disable-avformat --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample
  --disable-network --enable-w32threads "--enable-parser=ac3,dca,mlp,mpegaudio"
  "--enable-decoder=ac3,eac3,dca,truehd,mlp,mp2,mp2float"
)

as_root() {
  if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

install_packages() {
  local package missing=()
  command -v dpkg-query >/dev/null || fail "this script needs Debian; install: ${PACKAGES[*]}"
  for package in "${PACKAGES[@]}"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  say "Installing ${missing[*]}"
  quietly "apt-get update" as_root apt-get update
  quietly "installing packages" as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# Fetches Debian's source package through a private copy of the machine's own package sources, so
# that the system's apt set-up stays as it is.
fetch_ffmpeg_source() {
  local destination=$1 work=$QUORVANTEL_CACHE/apt list
  say "Fetching the source of libavcodec"
  rm -rf "$work"
  mkdir -p "$work"/{sources,lists/partial,cache}
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.{list,sources}; do
    [[ -f $list ]] || continue
    sed -E -e '/^deb-src/d' -e 's/^deb[[:space:]]/deb-src /' -e 's/^Types:.*/Types: deb-src/' \
      "$list" >"$work/sources/${list##*/}"
  done
  local apt=(apt-get -o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$work/sources"
    -o "Dir::State::lists=$work/lists" -o "Dir::Cache=$work/cache")
  # A third party's list may offer no sources; only the download below has to work.
  "${apt[@]}" update >/dev/null 2>&1 || true
  (cd "$work" && quietly "apt-get source ffmpeg" "${apt[@]}" source ffmpeg)
  mv "$work"/ffmpeg-*/ "$destination"
  rm -rf "$work"
}

build_libav() {
  local target=$1 prefix=$QUORVANTEL_CACHE/libav/$1 work=$QUORVANTEL_CACHE/libav/$1-build cpu
  local options=("${LIBAV_OPTIONS[@]}")
  case $target in
    x64) cpu=x86_64 ;;
    x86) cpu=i686 ;;
    bench) cpu=x86_64 options=("${BENCH_LIBAV_OPTIONS[@]}") ;;
    *) fail "unknown target '$target': x64, x86 or bench" ;;
  esac
  [[ $(cat "$prefix/options" 2>/dev/null) != "${options[*]}" ]] || return 0

  local source=${QUORVANTEL_FFMPEG_SOURCE:-$QUORVANTEL_CACHE/ffmpeg}
  [[ -n ${QUORVANTEL_FFMPEG_SOURCE:-} || -d $source ]] || fetch_ffmpeg_source "$source"
  [[ -x $source/configure ]] || fail "$source is not an FFmpeg source tree"
  source=$(realpath "$source")

  say "Building libavcodec for Windows $target (about a minute, once)"
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
  (
    cd "$work"
    quietly "configuring libavcodec" "$source/configure" --prefix="$prefix" --target-os=mingw32 \
      --arch=$cpu --cross-prefix=$cpu-w64-mingw32- --cc=$cpu-w64-mingw32-gcc-posix \
      "${options[@]}"
    quietly "building libavcodec" make -j"${QUORVANTEL_JOBS:-$(nproc)}" install
  )
  rm -rf "$work"
  echo "${options[*]}" >"$prefix/options"
}

install_packages
mkdir -p "$QUORVANTEL_CACHE"
(($#)) || set -- x64 x86
for target; do build_libav "$target"; done
