// Random font definitions and texts drawn into small planes of every depth. The input builds
// three planes (random pixels and clip rectangles), then each record is one call: font_set
// with a definition of random bytes or edge values (faces without a NUL, any height, rotation,
// style and weight), font_use, font_get, gtext or gtextf with a random byte string at an edge
// origin and a random colour word, or font_list with counts up to its buffer's. After every
// call the bytes around each plane's pixels and its header are unchanged and nothing outside
// the clip rectangle changed.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_planes.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

using namespace vorane;
using namespace fuzzing;

constexpr int kPlanes = 3;
constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

std::vector<std::uint8_t> pixels(const graphics::Plane& p) {
  return {p.bits, p.bits + static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height)};
}

// One pixel's value at any depth.
unsigned pixel(const graphics::Plane& p, const std::uint8_t* bits, std::int32_t x, std::int32_t y) {
  const std::uint8_t* row = bits + (p.row(y) - p.bits);
  switch (p.bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: {
      unsigned v = 0;
      for (int k = 0; k < p.bpp / 8; ++k) v |= unsigned{row[x * (p.bpp / 8) + k]} << (8 * k);
      return v;
    }
  }
}

void check_clip_kept(const graphics::Plane& p, const std::vector<std::uint8_t>& before) {
  const graphics::Rect c = p.clip();
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::int32_t x = 0; x < p.width; ++x)
      if (!(x >= c.left && x < c.right && y >= c.top && y < c.bottom)) check(pixel(p, p.bits, x, y) == pixel(p, before.data(), x, y));
}

// A string of random bytes: lone lead bytes, unassigned pairs and controls included.
std::string random_text(Input& in) {
  std::string s(in.byte() % 24, '\0');
  for (char& c : s) c = static_cast<char>(in.byte() | 1);  // no NUL inside
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    platform::configure_row_workers(1);
    graphics::reset_palettes();
    return true;
  }();
  check(ready);
  Input in(data, size);
  graphics::clear_plane_table();
  text::start();

  static const std::uint32_t args = vm::alloc(64, true);
  static const std::uint32_t definition = vm::alloc(48, true);
  static const std::uint32_t string = vm::alloc(64, true);
  static const std::uint32_t list = vm::alloc(32 * 4, true);
  auto call = [&](vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
    std::uint32_t offset = 0;
    for (std::uint32_t w : words) vm::store_word(args + 4 * offset++, w);
    return handler(vm::Args(args));
  };

  graphics::Plane* planes[kPlanes];
  std::vector<std::uint8_t> headers[kPlanes];
  for (int i = 0; i < kPlanes; ++i) {
    const std::int32_t width = 1 + in.byte() % 48, height = 1 + in.byte() % 32;
    graphics::set_plane(i, graphics::create_plane(width, height, kDepths[in.byte() % 6]));
    graphics::Plane* p = graphics::plane(i);
    check(p != nullptr);
    for (std::int32_t k = 0; k < p->pitch * p->height; ++k) p->bits[k] = in.byte();
    if (in.byte() & 1) {
      const std::int32_t c[4] = {in.value(width), in.value(height), in.value(width), in.value(height)};
      std::memcpy(&p->record->clip, c, sizeof c);
    }
    fill_canaries(*p);
    planes[i] = p;
    headers[i] = header_bytes(*p);
  }

  while (!in.empty()) {
    const std::uint8_t op = in.byte() % 6;
    const std::uint32_t slot = in.byte() % 4 == 0 ? in.word() : in.byte() % 33;
    const auto target = static_cast<std::uint32_t>(in.byte() % (kPlanes + 1));  // slot 3 is empty
    std::vector<std::uint8_t> before[kPlanes];
    for (int i = 0; i < kPlanes; ++i) before[i] = pixels(*planes[i]);
    switch (op) {
      case 0: {  // a definition: a face of random bytes (maybe without a NUL) or the default
        std::uint8_t bytes[48];
        for (std::uint8_t& b : bytes) b = in.byte();
        if (bytes[0] & 1) std::memcpy(bytes, text::kDefaultFace, sizeof text::kDefaultFace);
        const std::int32_t fields[4] = {in.byte() & 1 ? in.value(64) : static_cast<std::int32_t>(in.byte() % 40) - 8,
                                        in.value(3600), static_cast<std::int32_t>(in.byte()), in.value(1000)};
        std::memcpy(bytes + 32, fields, sizeof fields);
        vm::write_bytes(definition, bytes, sizeof bytes);
        call(text::bi_font_set, {slot, in.byte() & 7 ? definition : 0u});
        break;
      }
      case 1: call(text::bi_font_use, {slot}); break;
      case 2: call(text::bi_font_get, {slot, in.byte() & 7 ? definition : static_cast<std::uint32_t>(in.value(64))}); break;
      case 3:
      case 4: {
        const std::string s = random_text(in);
        // The string may reach the end of its block: no NUL inside the block.
        const std::uint32_t at = string + 64 - static_cast<std::uint32_t>(s.size()) - (in.byte() & 1);
        vm::write_bytes(at, s.data(), static_cast<std::uint32_t>(s.size()));
        if (at + s.size() < string + 64) vm::write_bytes(at + static_cast<std::uint32_t>(s.size()), "", 1);
        const std::uint32_t x = static_cast<std::uint32_t>(in.value(48)), y = static_cast<std::uint32_t>(in.value(32));
        const std::uint32_t colour = in.word();
        if (op == 3)
          call(text::bi_gtext, {target, x, y, colour, in.byte() & 15 ? at : 0u});
        else
          call(text::bi_gtextf, {target, x, y, colour, at, in.word(), in.word()});
        break;
      }
      default:  // a count of −1 to 4 for the four slots of the buffer
        call(text::bi_font_list, {in.byte() & 1 ? list : 0u, static_cast<std::uint32_t>(in.byte() % 6) - 1u});
        break;
    }
    for (int i = 0; i < kPlanes; ++i) {
      check_canaries(*planes[i], headers[i]);
      check_clip_kept(*planes[i], before[i]);
    }
  }
  text::stop();
  return 0;
}
