// Picture loading: gload of a 1280 × 720 PNG and JPEG (made here by our own savers from a
// photo-like picture: gradients, texture and noise) against plain libpng and libjpeg-turbo
// decodes of the same files with the same settings. Two peers each: "peer" decodes into memory
// like a new plane's (a fresh zero-filled block of the script address space, its pages mapped
// in one call), so the ratio is the cost of our reading path; "heap" decodes into a heap buffer
// that stays warm from one iteration to the next, so that ratio adds what a fresh plane costs.
// The script heap keeps one screen's worth of freed large blocks warm, as a game's run does.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "files/files.h"
#include "graphics/image_files.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

constexpr int kWidth = 1280, kHeight = 720;

struct Files {
  std::string png, jpeg;
};

const Files& files_on_disk() {
  static const Files made = [] {
    vm::init_address_space();
    vm::set_warm_block_bytes(std::uint64_t{kWidth} * kHeight * 4);  // as the shell sets it for this screen
    files::FileOptions options;
    options.file_system = 3;
    files::configure(options);
    std::unique_ptr<graphics::Plane> picture = graphics::create_plane(kWidth, kHeight, 24);
    std::mt19937 random(5);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = picture->row(y);
      for (int x = 0; x < kWidth; ++x) {
        const int texture = ((x / 7) ^ (y / 5)) & 31;
        row[3 * x] = static_cast<std::uint8_t>((x * 255 / kWidth + texture + random() % 12) & 255);
        row[3 * x + 1] = static_cast<std::uint8_t>((y * 255 / kHeight + random() % 12) & 255);
        row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) / 8 + texture * 2) & 255);
      }
    }
    char folder[] = "/tmp/vorane-bench-XXXXXX";
    Files f{std::string(mkdtemp(folder)) + "/picture.png", std::string(folder) + "/picture.jpg"};
    if (!graphics::save_image(f.png, *picture, nullptr) || !graphics::save_image(f.jpeg, *picture, nullptr)) std::abort();
    graphics::free_plane(picture);
    return f;
  }();
  return made;
}

void BM_png_load_vorane(benchmark::State& state) {
  const std::string& path = files_on_disk().png;
  for (auto _ : state) {
    std::unique_ptr<graphics::Plane> p = graphics::load_image(path);
    if (!p) state.SkipWithError("gload failed");
    benchmark::DoNotOptimize(p->bits);
    graphics::free_plane(p);
  }
}
BENCHMARK(BM_png_load_vorane)->Unit(benchmark::kMillisecond);

// Memory for a peer's pixels: a plane-like block, or a heap buffer reused across iterations.
class PeerPixels {
 public:
  PeerPixels(std::size_t bytes, bool plane_like) : plane_like_(plane_like) {
    if (plane_like_) {
      block_ = vm::alloc(static_cast<std::uint32_t>(bytes), true);
      graphics::Plane view;  // only bits, pitch and height are used to map the pages
      view.bits = vm::ptr<std::uint8_t>(block_);
      view.pitch = static_cast<std::int32_t>(bytes);
      view.height = 1;
      graphics::map_pixel_pages(view);
      data_ = view.bits;
    } else {
      static std::vector<std::uint8_t> heap;
      heap.assign(bytes, 0);
      data_ = heap.data();
    }
  }
  ~PeerPixels() {
    if (plane_like_) vm::free(block_);
  }
  std::uint8_t* data() const { return data_; }

 private:
  bool plane_like_;
  std::uint32_t block_ = 0;
  std::uint8_t* data_ = nullptr;
};

void png_peer(benchmark::State& state, bool plane_like) {
  const std::string& path = files_on_disk().png;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t pitch = png_get_rowbytes(png, info);
    PeerPixels pixels(pitch * kHeight, plane_like);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) rows[static_cast<std::size_t>(y)] = pixels.data() + pitch * static_cast<std::size_t>(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_png_load_peer(benchmark::State& state) { png_peer(state, true); }
void BM_png_load_heap(benchmark::State& state) { png_peer(state, false); }
BENCHMARK(BM_png_load_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_load_heap)->Unit(benchmark::kMillisecond);

void BM_jpeg_load_vorane(benchmark::State& state) {
  const std::string& path = files_on_disk().jpeg;
  for (auto _ : state) {
    std::unique_ptr<graphics::Plane> p = graphics::load_image(path);
    if (!p) state.SkipWithError("gload failed");
    benchmark::DoNotOptimize(p->bits);
    graphics::free_plane(p);
  }
}
BENCHMARK(BM_jpeg_load_vorane)->Unit(benchmark::kMillisecond);

void jpeg_peer(benchmark::State& state, bool plane_like) {
  const std::string& path = files_on_disk().jpeg;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_FLOAT;
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const std::size_t pitch = static_cast<std::size_t>(info.output_width) * 3;
    PeerPixels pixels(pitch * info.output_height, plane_like);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.data() + pitch * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_jpeg_load_peer(benchmark::State& state) { jpeg_peer(state, true); }
void BM_jpeg_load_heap(benchmark::State& state) { jpeg_peer(state, false); }
BENCHMARK(BM_jpeg_load_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg_load_heap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A game's run keeps one screen's worth of freed picture pages warm; this is that screen.
  vorane::vm::init_address_space();
  vorane::vm::set_warm_block_bytes(std::uint64_t{4} * kWidth * kHeight);
  const int status = vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"peer", "heap"});
  std::remove(files_on_disk().png.c_str());
  std::remove(files_on_disk().jpeg.c_str());
  ::rmdir(files_on_disk().png.substr(0, files_on_disk().png.rfind('/')).c_str());
  return status;
}
