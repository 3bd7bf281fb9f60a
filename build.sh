#!/usr/bin/env bash
# Set-up, build and test in one place.
#   ./build.sh run    install what is missing, build, run the bundled demo game
#   ./build.sh test   install what is missing, build, run the whole suite (plain and sanitized,
#                     and the network link's tests under ThreadSanitizer)
#   ./build.sh build  install what is missing, build the plain configuration only
#   ./build.sh package  install what is missing, build, make the Debian package in build/packages/
#   ./build.sh bench  build and run the benchmarks
#   ./build.sh fuzz [SECONDS]  build the sanitized configuration and search with every fuzz
#                     target for SECONDS each (default 60); new inputs go to build-asan/fuzz/found/,
#                     failing ones to build-asan/fuzz/artifacts/
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package the project needs, in one place.
PACKAGES=(
  cmake ninja-build g++ binutils pkg-config # toolchain; gcc and objcopy also run the compiler's differential tests
  clang libclang-rt-14-dev                  # sanitized build and libFuzzer targets
  libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  libsdl2-dev                               # windows, message boxes, presentation, audio, input
  libxbyak-dev                              # the x86-64 assembler the script translator writes its code with
  liblua5.4-dev zlib1g-dev tcc libtcc-dev libpixman-1-dev # benchmark peers: Lua, zlib, tcc, pixman
  xvfb xauth xdotool xfonts-base python3    # the windowed runs of the tests, on a virtual X server;
                                            # xdotool types, clicks and closes from outside, message boxes need the fonts
  libx11-dev                                # Xlib, to survive a window destroyed by another client
  libpng-dev libjpeg62-turbo-dev netpbm     # PNG and JPEG files, screenshots; netpbm decodes BMPs for the tests
  libfreetype-dev libfontconfig-dev         # text: glyphs and the installed faces
  fonts-ipafont-gothic fonts-ipafont-mincho # the Japanese faces the Windows names resolve to
  fonts-wqy-microhei                        # simplified Chinese characters of the system's own messages
  libsdl2-ttf-dev                           # the text benchmark's peer
  libvorbis-dev                             # Ogg Vorbis sounds
  libfluidsynth-dev timgm6mb-soundfont      # MIDI music: the synthesizer and its default SoundFont
  libsndfile1-dev                           # CD audio: the track files (WAV, FLAC, Ogg)
  fluidsynth                                # the MIDI tests' reference renders and the benchmark's peer
  libonig-dev libffi-dev                    # regular expressions; dll_call
  sox libsox-fmt-base vorbis-tools          # the sound tests' fixtures and reference decodes
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev # video: FFmpeg's demuxers, decoders, scaler, resampler
  ffmpeg x11-apps                           # the video tests' files and reference decodes; xwd reads a window's pixels
  dpkg-dev file                             # the Debian package: dpkg-shlibdeps finds its dependencies
  libtinyobjloader-dev                      # vorane-tool model: Wavefront OBJ files
  libosmesa6-dev                            # the 3D benchmark's peer: Mesa llvmpipe off screen
  libspeechd-dev libzip-dev                 # --speak through speech-dispatcher; the saves' zip archives
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "build.sh: installing ${missing[*]}"
  # The package lists of a new machine may be empty or old: refresh them once.
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

JOBS=$(nproc)
# Leak reports of the sanitized tests and fuzzers leave out the system libraries' own leaks.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

build_plain() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$JOBS"
}

# AddressSanitizer + UndefinedBehaviorSanitizer, built with clang so that the fuzz targets build too.
build_sanitized() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DVORANE_SANITIZE=ON -DVORANE_FUZZ=ON >/dev/null
  cmake --build build-asan -j "$JOBS"
}

run_tests() {
  local status=0
  # Which SIMD tiers the kernel comparisons ran here, and which they could not.
  build/tests/graphics_tests --gtest_filter='SimdTiers.*' | grep '^SIMD' || true
  echo "== plain build =="
  ctest --test-dir build --output-on-failure -j "$JOBS" || status=1
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$JOBS" || status=1
  return $status
}

# ThreadSanitizer over the network link's tests: the rings, the link lock and the network
# thread against the built-ins (only the folders they need are built).
run_thread_sanitizer() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  cmake --build build-tsan -j "$JOBS" --target net_tests
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/net_tests
}

# Searches with each fuzz target over its seed corpus, the inputs found before and its dictionary.
run_fuzzers() {
  local seconds=${1:-60} status=0
  mkdir -p build-asan/fuzz/artifacts
  for target in build-asan/fuzz/fuzz_*; do
    local parser=${target##*/fuzz_}
    local found=build-asan/fuzz/found/$parser dict=()
    mkdir -p "$found"
    [ -f "fuzz/$parser.dict" ] && dict=(-dict="fuzz/$parser.dict")
    echo "== fuzz_$parser: ${seconds} s =="
    "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix=build-asan/fuzz/artifacts/"$parser"- "$found" "fuzz/corpus/$parser" || status=1
  done
  return $status
}

case "${1:-}" in
  # In a window when there is a display, else headless; the demo's log lines go to stdout.
  run)   install_packages; build_plain; shift
         mode=(--headless)
         [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && mode=()
         exec ./build/vorane "${mode[@]}" --log-stdout "$@" examples/demo ;;
  test)  install_packages; build_plain; build_sanitized; run_tests && run_thread_sanitizer ;;
  build) install_packages; build_plain ;;
  package) install_packages; build_plain
         cpack --config build/CPackConfig.cmake -G DEB -B build/packages
         ls build/packages/*.deb ;;
  bench) install_packages; build_plain; for b in build/bench/bench_*; do "$b"; done ;;
  fuzz)  install_packages; build_sanitized; run_fuzzers "${2:-}" ;;
  *) echo "usage: ./build.sh run|test|build|package|bench|fuzz [SECONDS]" >&2; exit 2 ;;
esac
