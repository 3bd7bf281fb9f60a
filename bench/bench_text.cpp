// One 40-character Japanese line at height 24 into a 1280 × 720 32-bit plane, as gtext draws
// it through its handler (antialiased blend, alpha output, plain), warm (the font made and its
// glyphs known) and cold (the definition just changed, so the font is made again). Peers, on
// the same font file at the same em size: SDL_ttf (TTF_RenderUTF8_Blended / _Solid, then
// SDL_BlitSurface onto a surface of the same size; cold reopens the font) and FreeType's
// cache subsystem with a plain blend loop (cold resets the cache manager).
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cmath>
#include <cstring>

#include "bench_support.h"
#include "graphics/graphics.h"
#include "text/font.h"

namespace {

using namespace vorane;

constexpr int kWidth = 1280, kHeight = 720, kHeightPixels = 24;
// 40 characters: kanji, kana and punctuation.
constexpr char kLine[] = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめ";
constexpr std::uint32_t kAlphaOut = 1u << 31;

enum class Path { blend, alpha, plain };

struct Ours {
  std::uint32_t args[2] = {0, 0};  // argument blocks: the line, and the cold run's changed font
  std::uint32_t definition[2] = {0, 0};
  Ours() {
    vm::init_address_space();
    graphics::reset_palettes();
    graphics::set_plane(1, graphics::create_plane(kWidth, kHeight, 32));
    text::start();
    const std::string line = *platform::utf8_to_cp932(kLine);
    const std::uint32_t string = vm::alloc(static_cast<std::uint32_t>(line.size() + 1), true);
    vm::write_string(string, line);
    for (int i = 0; i < 2; ++i) {
      args[i] = vm::alloc(20, true);
      vm::store_word(args[i], 1);
      vm::store_word(args[i] + 4, 10);
      vm::store_word(args[i] + 8, 300);
      vm::store_word(args[i] + 16, string);
      definition[i] = vm::alloc(48, true);
    }
  }
  // Slot 0 for the path; the cold run alternates two weights that both mean 400.
  void use(Path path, int variant) {
    text::FontDefinition d{};
    std::memcpy(d.face, text::kDefaultFace, sizeof text::kDefaultFace - 1);
    d.height = kHeightPixels;
    d.style = path == Path::plain ? 0 : text::kAntialiased;
    d.weight = variant ? 400 : 0;
    vm::write_bytes(definition[variant], &d, sizeof d);
    const std::uint32_t set_args = vm::alloc(8, true);
    vm::store_word(set_args, 0);
    vm::store_word(set_args + 4, definition[variant]);
    text::bi_font_set(vm::Args(set_args));
    vm::free(set_args);
  }
  std::uint32_t draw(Path path) {
    vm::store_word(args[0] + 12, path == Path::alpha ? kAlphaOut | 0xFF : 0xFF);
    return text::bi_gtext(vm::Args(args[0]));
  }
};

Ours& ours() {
  static Ours o;
  return o;
}

// The face and em size our ＭＳ ゴシック resolves to at cell height 24.
struct PeerFont {
  std::string path;
  int index = 0;
  int em = 0;
  PeerFont() {
    const std::optional<text::FaceFile> face = text::find_face(text::kDefaultFace, 400);
    path = face ? face->path : "";
    index = face ? face->index : 0;
    text::FontDefinition d{};
    d.height = kHeightPixels;
    std::memcpy(d.face, text::kDefaultFace, sizeof text::kDefaultFace - 1);
    auto font = text::create_font(d, 1);
    em = font ? static_cast<int>(std::lround(text::metrics(*font).em)) : kHeightPixels;
  }
};
const PeerFont& peer_font() {
  static const PeerFont f;
  return f;
}

void BM_text(benchmark::State& state, Path path, bool cold) {
  Ours& o = ours();
  o.use(path, 0);
  o.draw(path);
  int variant = 0;
  for (auto _ : state) {
    if (cold) o.use(path, variant ^= 1);
    benchmark::DoNotOptimize(o.draw(path));
  }
}

// SDL_ttf renders a surface of the line and blits it.
void BM_ttf(benchmark::State& state, Path path, bool cold) {
  SDL_Init(0);
  TTF_Init();
  const PeerFont& f = peer_font();
  SDL_Surface* page = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  TTF_Font* font = TTF_OpenFontIndex(f.path.c_str(), f.em, f.index);
  if (!font || !page) {
    state.SkipWithError("SDL_ttf cannot open the font");
    return;
  }
  const SDL_Color black{0, 0, 0, 255};
  for (auto _ : state) {
    if (cold) {
      TTF_CloseFont(font);
      font = TTF_OpenFontIndex(f.path.c_str(), f.em, f.index);
    }
    SDL_Surface* line = path == Path::plain ? TTF_RenderUTF8_Solid(font, kLine, black) : TTF_RenderUTF8_Blended(font, kLine, black);
    // Alpha output: the rendered pixels copied as they are; otherwise blended over the page.
    SDL_SetSurfaceBlendMode(line, path == Path::alpha ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_Rect at{10, 300, 0, 0};
    SDL_BlitSurface(line, nullptr, page, &at);
    SDL_FreeSurface(line);
  }
  TTF_CloseFont(font);
  SDL_FreeSurface(page);
}

// FreeType's cache: glyph bitmaps from the small-bitmap cache, blended by a plain loop.
FT_Error face_requester(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
  const PeerFont& f = peer_font();
  return FT_New_Face(library, f.path.c_str(), f.index, face);
}

void BM_ftc(benchmark::State& state, Path path, bool cold) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FTC_Manager manager = nullptr;
  FTC_SBitCache cache = nullptr;
  FTC_CMapCache cmaps = nullptr;
  FTC_Manager_New(library, 0, 0, 0, face_requester, nullptr, &manager);
  FTC_SBitCache_New(manager, &cache);
  FTC_CMapCache_New(manager, &cmaps);
  std::vector<std::uint32_t> page(static_cast<std::size_t>(kWidth) * kHeight, 0xFFF0F0E0);
  std::vector<char32_t> line;
  for (const char* p = kLine; *p;) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(p[k]) & 0x3F);
    line.push_back(cp);
    p += n;
  }
  FTC_ImageTypeRec type{};
  type.face_id = nullptr;
  type.width = static_cast<FT_UInt>(peer_font().em);
  type.height = static_cast<FT_UInt>(peer_font().em);
  type.flags = path == Path::plain ? FT_LOAD_TARGET_MONO | FT_LOAD_RENDER : FT_LOAD_DEFAULT | FT_LOAD_RENDER;
  const int baseline = 300 + peer_font().em;
  for (auto _ : state) {
    if (cold) FTC_Manager_Reset(manager);
    int pen = 10;
    for (const char32_t c : line) {
      const FT_UInt index = FTC_CMapCache_Lookup(cmaps, nullptr, -1, c);
      FTC_SBit sbit = nullptr;
      if (FTC_SBitCache_Lookup(cache, &type, index, &sbit, nullptr) != 0 || !sbit) continue;
      for (int y = 0; y < sbit->height; ++y) {
        std::uint32_t* row = page.data() + static_cast<std::size_t>(baseline - sbit->top + y) * kWidth + pen + sbit->left;
        const std::uint8_t* src = sbit->buffer + y * sbit->pitch;
        for (int x = 0; x < sbit->width; ++x) {
          if (path == Path::plain) {
            if (src[x >> 3] & (0x80 >> (x & 7))) row[x] = 0;
            continue;
          }
          const unsigned a = src[x];
          if (a == 0) continue;
          if (path == Path::alpha) {
            row[x] = a << 24;
            continue;
          }
          const std::uint32_t old = row[x];
          std::uint32_t mixed = old & 0xFF000000;
          for (int shift = 0; shift < 24; shift += 8)
            mixed |= (((old >> shift) & 0xFF) * (255 - a) / 255) << shift;  // toward black
          row[x] = mixed;
        }
      }
      pen += sbit->xadvance;
    }
    benchmark::DoNotOptimize(page.data());
  }
  FTC_Manager_Done(manager);
  FT_Done_FreeType(library);
}

// One name per figure: "line/<path>_<warm|cold>_<ours|ttf|ftc>", so that the ratios pair them.
enum class Who { ours, ttf, ftc };
void BM_line(benchmark::State& state, Who who, Path path, bool cold) {
  switch (who) {
    case Who::ours: return BM_text(state, path, cold);
    case Who::ttf: return BM_ttf(state, path, cold);
    case Who::ftc: return BM_ftc(state, path, cold);
  }
}

#define TEXT_BENCHMARKS(name, path)                                                                      \
  BENCHMARK_CAPTURE(BM_line, name##_warm_ours, Who::ours, path, false)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(BM_line, name##_warm_ttf, Who::ttf, path, false)->Unit(benchmark::kMicrosecond);   \
  BENCHMARK_CAPTURE(BM_line, name##_warm_ftc, Who::ftc, path, false)->Unit(benchmark::kMicrosecond);   \
  BENCHMARK_CAPTURE(BM_line, name##_cold_ours, Who::ours, path, true)->Unit(benchmark::kMicrosecond);  \
  BENCHMARK_CAPTURE(BM_line, name##_cold_ttf, Who::ttf, path, true)->Unit(benchmark::kMicrosecond);    \
  BENCHMARK_CAPTURE(BM_line, name##_cold_ftc, Who::ftc, path, true)->Unit(benchmark::kMicrosecond);

TEXT_BENCHMARKS(antialiased_blend, Path::blend)
TEXT_BENCHMARKS(alpha_output, Path::alpha)
TEXT_BENCHMARKS(plain, Path::plain)

}  // namespace

int main(int argc, char** argv) { return vorane::bench::run_benchmarks_with_ratios(argc, argv, "ours", {"ttf", "ftc"}); }
