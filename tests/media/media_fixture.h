// Videos for the media tests, made once per test program by the ffmpeg command from lavfi's
// test pattern and sine tone, and ffmpeg's own decodes of them as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/oracles.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace vorane::media_testing {

using testing_support::run_command;

// One kind of file the tests play: its name and the ffmpeg output options that make it.
struct VideoKind {
  const char* name;
  const char* options;
  bool video, audio;
};
inline const VideoKind kKinds[] = {
    {"mpeg1.mpg", "-c:v mpeg1video -c:a mp2", true, true},
    {"mpeg4.avi", "-c:v mpeg4 -c:a pcm_s16le", true, true},
    {"wmv2.wmv", "-c:v wmv2 -c:a wmav2", true, true},
    {"silent.avi", "-an -c:v mpeg4", true, false},
    {"sound.mp2", "-vn -c:a mp2", false, true},
    // The colour matrix and range the stream states: BT.709, and full-range JPEG pictures.
    {"bt709.mkv", "-an -c:v mpeg4 -colorspace bt709 -color_primaries bt709 -color_trc bt709", true, false},
    {"mjpeg.avi", "-an -c:v mjpeg", true, false},
};
constexpr int kWidth = 96, kHeight = 64;

// The folder of made videos, shared by a test program's tests; empty when ffmpeg is missing.
inline const std::string& video_folder() {
  static testing_support::TempDir* dir = nullptr;
  static std::string made;
  if (dir) return made;
  dir = new testing_support::TempDir();  // kept to the end of the program
  if (!testing_support::have_program("ffmpeg")) return made;
  for (const VideoKind& kind : kKinds) {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) +
                                ":rate=25:duration=1 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 " +
                                kind.options + " " + (*dir / kind.name);
    if (run_command(command).status != 0) return made;
  }
  made = dir->path();
  return made;
}

inline std::string video_path(const std::string& name) { return video_folder() + "/" + name; }

// ffmpeg's decode of a file to raw bytes with extra output options ("-f rawvideo -pix_fmt bgra").
inline std::string ffmpeg_decode(const std::string& path, const std::string& options) {
  return run_command("ffmpeg -nostdin -v error -i " + path + " " + options + " -").out;
}

inline std::vector<float> floats_of(const std::string& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace vorane::media_testing

#define VORANE_REQUIRE_VIDEOS()                                                            \
  VORANE_REQUIRE_ORACLE(!::vorane::media_testing::video_folder().empty(), "ffmpeg")
