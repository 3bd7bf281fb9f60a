// Video: processor time per picture of a 1280 × 720, 30 pictures a second file (MPEG-1 and
// MPEG-4, 10 s, no sound), made by ffmpeg at start. Ours decodes, converts to BGRA and presents
// each picture over the screen through SDL's software renderer (dummy video driver), as the
// player and the window thread do. Peers: the ffmpeg command decoding to raw BGRA into
// /dev/null (its processor time from rusage, less that of a run that stops after one picture:
// the program's start-up is not a picture's cost), and a bare in-process avcodec + sws_scale loop.
// All use the same number of decoding threads. Times are CPU seconds per picture (user +
// system, every thread), reported as manual times so that the ratios compare them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench_support.h"
#include "media/media.h"
#include "platform/sdl/sdl.h"

namespace {

using namespace vorane;

constexpr int kWidth = 1280, kHeight = 720, kThreads = 2, kSeconds = 10, kPictures = 30 * kSeconds;

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The file for a codec, made once; empty without ffmpeg.
std::string video(const std::string& codec) {
  const std::string path = "/tmp/vorane-bench-" + codec + (codec == "mpeg1video" ? ".mpg" : ".avi");
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" + std::to_string(kSeconds) + " -c:v " + codec +
                              " -q:v 4 -an " + path;
  static std::vector<std::string> made;
  for (const std::string& m : made)
    if (m == path) return path;
  if (std::system(command.c_str()) != 0) return {};
  made.push_back(path);
  return path;
}

void BM_media_vorane(benchmark::State& state, const std::string& codec) {
  const std::string path = video(codec);
  if (path.empty()) return state.SkipWithError("ffmpeg is missing");
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  std::string why;
  if (!platform::start_video(&why)) return state.SkipWithError(why.c_str());
  platform::FrameWindowOptions options;
  options.title = "bench";
  options.size = {kWidth, kHeight};
  auto window = platform::FrameWindow::create(options, &why);
  auto presenter = window ? platform::Presenter::create(*window, {kWidth, kHeight}, true, nullptr, &why) : nullptr;
  if (!presenter) return state.SkipWithError(why.c_str());
  constexpr int kPitch = media::padded_pitch(kWidth);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kPitch) * (kHeight + 1));
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_SELF);
    auto file = media::MediaFile::open(path, kThreads, &why);
    media::PictureConverter converter;
    std::vector<float> sound;
    int pictures = 0;
    for (;;) {
      const media::MediaFile::Piece piece = file->decode(sound);
      if (piece == media::MediaFile::Piece::end) break;
      if (piece != media::MediaFile::Piece::picture) continue;
      converter.convert(*file->picture(), kWidth, kHeight, pixels.data(), kPitch, true);
      presenter->set_overlay(pixels.data(), kPitch, {kWidth, kHeight}, {0, 0, kWidth, kHeight});
      presenter->present({0, 0, kWidth, kHeight});
      ++pictures;
    }
    state.SetIterationTime((cpu_seconds(RUSAGE_SELF) - before) / pictures);
  }
  presenter.reset();
  window.reset();
  platform::stop_video();
}

void BM_media_cli(benchmark::State& state, const std::string& codec) {
  const std::string path = video(codec);
  if (path.empty()) return state.SkipWithError("ffmpeg is missing");
  const std::string input = "ffmpeg -nostdin -v error -threads " + std::to_string(kThreads) + " -i " + path;
  const std::string whole = input + " -f rawvideo -pix_fmt bgra -y /dev/null";
  const std::string one = input + " -frames:v 1 -f rawvideo -pix_fmt bgra -y /dev/null";
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(whole.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    const double between = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(one.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    const double after = cpu_seconds(RUSAGE_CHILDREN);
    state.SetIterationTime(((between - before) - (after - between)) / (kPictures - 1));
    state.counters["with_start_up_ms"] = 1000 * (between - before) / kPictures;
  }
}

// avcodec and sws_scale alone, with nothing around them.
void BM_media_bare(benchmark::State& state, const std::string& codec) {
  const std::string path = video(codec);
  if (path.empty()) return state.SkipWithError("ffmpeg is missing");
  std::vector<std::uint8_t> pixels(4 * kWidth * (kHeight + 1));  // a spare row for the vector code
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_SELF);
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    context->thread_count = kThreads;
    avcodec_open2(context, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int pictures = 0;
    auto take = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      kWidth, kHeight, AV_PIX_FMT_BGRA, media::kScaleFlags, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4] = {pixels.data()};
        int pitches[4] = {4 * kWidth};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
        ++pictures;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream) avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      take();
    }
    avcodec_send_packet(context, nullptr);
    take();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    state.SetIterationTime((cpu_seconds(RUSAGE_SELF) - before) / pictures);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* codec : {"mpeg1video", "mpeg4"}) {
    const std::string name = codec == std::string("mpeg1video") ? "mpeg1" : "mpeg4";
    benchmark::RegisterBenchmark(("BM_media_vorane/" + name).c_str(), BM_media_vorane, std::string(codec))
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_media_cli/" + name).c_str(), BM_media_cli, std::string(codec))
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_media_bare/" + name).c_str(), BM_media_bare, std::string(codec))
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  }
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"cli", "bare"});
}
