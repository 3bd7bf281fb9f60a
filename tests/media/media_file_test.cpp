// Demuxing, decoding and converting against ffmpeg's own decode of the same files: pictures at
// their own size byte for byte and scaled within 1, picture times as ffprobe gives them, the
// sound as ffmpeg resamples it to 48 kHz stereo float; and files that must be refused or end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/media.h"
#include "media_fixture.h"

namespace vorane::media {
namespace {

using media_testing::kKinds;
using media_testing::kHeight;
using media_testing::kWidth;
using media_testing::video_path;

// What one pass of decode_all gathers: every converted picture appended in order, the picture
// count, each picture's time in step with it, all sound samples that decode appended, and whether
// the file reported its end before the piece limit was reached.
struct Decoded {
  std::string pictures;  // BGRA rows, one picture after another
  int count = 0;
  std::vector<std::int64_t> times;
  std::vector<float> sound;
  bool ended = false;
};

// Calls decode until it returns end or most_pieces calls have passed. A file that never ends
// therefore returns with ended false instead of hanging. Sound pieces need no work here because
// decode appends their samples to out.sound itself. Each picture is converted to width × height
// with a pitch of 4 × width, so 96 × 64 adds 24576 bytes.
Decoded decode_all(MediaFile& file, int width, int height, int most_pieces = 100000) {
  Decoded out;
  PictureConverter converter;
  // One buffer is reused for every picture and copied into out.pictures after each conversion.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * width * height));
  for (int i = 0; i < most_pieces; ++i) {
    const MediaFile::Piece piece = file.decode(out.sound);
    if (piece == MediaFile::Piece::end) {
      out.ended = true;
      break;
    }
    // Any piece other than a picture or the end needs nothing more here.
    if (piece != MediaFile::Piece::picture) continue;
    EXPECT_TRUE(converter.convert(*file.picture(), width, height, pixels.data(), 4 * width));
    out.pictures.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    out.times.push_back(file.picture_time());
    ++out.count;
  }
  return out;
}

// ffprobe's picture times, microseconds from the container's start.
std::vector<std::int64_t> probed_times(const std::string& path) {
  const std::string start = testing_support::run_command("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + path).out;
  // A missing start time, or one ffprobe prints beginning with 'N', counts as zero, so the printed
  // times are used as they stand.
  const double origin = start.empty() || start[0] == 'N' ? 0.0 : std::atof(start.c_str());
  std::istringstream lines(testing_support::run_command(
      "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 " + path).out);
  std::vector<std::int64_t> times;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::llround((std::atof(line.c_str()) - origin) * 1e6));
  return times;
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float most = 0;
  // Only the common prefix is compared. Callers check the sizes separately, so a shorter result
  // cannot pass unnoticed.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

int largest_byte_difference(const std::string& a, const std::string& b) {
  int most = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    most = std::max(most, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  return most;
}

TEST(MediaFiles, DecodeAsFfmpegDoes) {
  VORANE_REQUIRE_VIDEOS();
  // The same scaler flags go to ffmpeg, so both sides scale the same way.
  const std::string flags = std::string(" -sws_flags ") + kScaleFlagsName;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = video_path(kind.name);
    std::string why;
    std::unique_ptr<MediaFile> file = MediaFile::open(path, 1, &why);
    ASSERT_TRUE(file) << why;
    EXPECT_EQ(file->has_video(), kind.video);
    EXPECT_EQ(file->has_audio(), kind.audio);
    // Converting at the files' own 96 × 64 size involves no scaling, which is why the bytes must
    // match exactly.
    const Decoded ours = decode_all(*file, kWidth, kHeight);
    EXPECT_TRUE(ours.ended);
    if (kind.video) {
      EXPECT_EQ(file->width(), kWidth);
      const std::string theirs =
          media_testing::ffmpeg_decode(path, "-map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra" + flags);
      EXPECT_GT(ours.count, 20);
      EXPECT_EQ(ours.pictures.size(), theirs.size());
      EXPECT_TRUE(ours.pictures == theirs) << "largest difference " << largest_byte_difference(ours.pictures, theirs);
      // ffprobe's times, except where a picture flushed out at the end has none and ffprobe
      // guesses one from the past: ours follows its predecessor by a picture's duration.
      const std::vector<std::int64_t> probed = probed_times(path);
      ASSERT_EQ(ours.times.size(), probed.size());
      for (std::size_t i = 0; i < probed.size(); ++i) {
        // When ffprobe's list steps backwards, the picture's time is a guess. Ours must then be
        // its predecessor plus 40000 µs, one picture at the 25 per second the fixture encodes.
        if (i > 0 && probed[i] < probed[i - 1]) EXPECT_EQ(ours.times[i], ours.times[i - 1] + 40000) << i;
        else EXPECT_EQ(ours.times[i], probed[i]) << i;
      }
      // Scaled on the way: within 1 of ffmpeg's scaler with the same flags, converting at once.
      std::unique_ptr<MediaFile> again = MediaFile::open(path, 1, &why);
      ASSERT_TRUE(again);
      // 61 × 37 is smaller than 96 × 64 in both directions and is not a whole fraction of it. That
      // is why this comparison allows a difference of 1 rather than demanding equality.
      const Decoded scaled = decode_all(*again, 61, 37);
      const std::string their_scaled = media_testing::ffmpeg_decode(
          path, "-map 0:v:0 -fps_mode passthrough -vf scale=61:37 -f rawvideo -pix_fmt bgra" + flags);
      EXPECT_EQ(scaled.pictures.size(), their_scaled.size());
      EXPECT_LE(largest_byte_difference(scaled.pictures, their_scaled), 1);
    }
    if (kind.audio) {
      const std::vector<float> theirs =
          media_testing::floats_of(media_testing::ffmpeg_decode(path, "-map 0:a:0 -f f32le -ac 2 -ar 48000"));
      EXPECT_EQ(ours.sound.size(), theirs.size());
      // Our resampled sound must match ffmpeg's 48 kHz stereo float to within 1e-6 at every
      // compared sample.
      EXPECT_LE(largest_difference(ours.sound, theirs), 1e-6f);
    }
  }
}

TEST(MediaFiles, MemoryImagesDecodeAsFilesDo) {
  VORANE_REQUIRE_VIDEOS();
  const std::string path = video_path("mpeg1.mpg");
  const std::string bytes = testing_support::read_file(path);
  // The same bytes are opened as a memory image. nullptr is passed because no refusal reason is
  // wanted.
  std::unique_ptr<MediaFile> from_memory = MediaFile::open_memory({bytes.begin(), bytes.end()}, 1, nullptr);
  std::unique_ptr<MediaFile> from_file = MediaFile::open(path, 1, nullptr);
  ASSERT_TRUE(from_memory && from_file);
  const Decoded a = decode_all(*from_memory, kWidth, kHeight), b = decode_all(*from_file, kWidth, kHeight);
  EXPECT_TRUE(a.pictures == b.pictures);
  EXPECT_EQ(a.times, b.times);
  EXPECT_EQ(a.sound, b.sound);
}

TEST(MediaFiles, RewindStartsAgain) {
  VORANE_REQUIRE_VIDEOS();
  for (const char* name : {"mpeg1.mpg", "mpeg4.avi", "sound.mp2"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<MediaFile> file = MediaFile::open(video_path(name), 1, nullptr);
    ASSERT_TRUE(file);
    const Decoded first = decode_all(*file, kWidth, kHeight);
    // After a full pass the file must rewind. The second pass must then give identical pictures
    // and times and the same amount of sound.
    ASSERT_TRUE(file->rewind());
    const Decoded second = decode_all(*file, kWidth, kHeight);
    EXPECT_TRUE(first.pictures == second.pictures);
    EXPECT_EQ(first.times, second.times);
    EXPECT_EQ(first.sound.size(), second.sound.size());
  }
}

// Missing, empty, foreign, over-large, and files that would have the demuxer open other files.
TEST(MediaFiles, RefusedWithoutHarm) {
  VORANE_REQUIRE_VIDEOS();
  testing_support::TempDir dir;
  const std::string video = video_path("mpeg1.mpg");
  std::string big = dir / "big.y4m";
  // A single picture 8200 pixels wide, which open must refuse as over-large.
  ASSERT_EQ(testing_support::run_command("ffmpeg -nostdin -v error -f lavfi -i color=size=8200x8 -frames:v 1 -f yuv4mpegpipe " + big).status, 0);
  // The last two entries, an ffconcat list and an m3u8 playlist, each name the real video. Opening
  // either would make the demuxer read another file.
  const std::string refused[] = {
      dir / "missing.mpg",
      dir.write("empty.mpg", ""),
      dir.write("text.mpg", "This is not a video, only a few words of text.\n"),
      big,
      dir.write("list.ffconcat", "ffconcat version 1.0\nfile '" + video + "'\n"),
      dir.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + video + "\n#EXT-X-ENDLIST\n"),
  };
  for (const std::string& path : refused) {
    std::string why;
    EXPECT_FALSE(MediaFile::open(path, 1, &why)) << path;
    // Every refusal must also fill in a reason.
    EXPECT_FALSE(why.empty()) << path;
  }
}

// A file cut anywhere opens or not, and ends; never loops, never crashes.
TEST(MediaFiles, CutFilesEnd) {
  VORANE_REQUIRE_VIDEOS();
  for (const auto& kind : kKinds) {
    const std::string bytes = testing_support::read_file(video_path(kind.name));
    // Cuts at 100 bytes, at a third, at a half, and 7 bytes before the end.
    for (std::size_t cut : {std::size_t{100}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 7}) {
      SCOPED_TRACE(std::string(kind.name) + " cut at " + std::to_string(cut));
      std::unique_ptr<MediaFile> file =
          MediaFile::open_memory({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}, 1, nullptr);
      // Refusing a cut file is acceptable; only a file that opens must then reach its end.
      if (!file) continue;
      // With a limit of 20000 pieces, a decoder that loops fails the ended check instead of
      // hanging.
      EXPECT_TRUE(decode_all(*file, 16, 16, 20000).ended);
    }
  }
}

}  // namespace
}  // namespace vorane::media
