// The blend record, the normalisation of its 37 modes to the 29 kernel modes, and the two
// blend settings. Normalisation runs before anything is drawn and decides whether a blit draws
// at all; the kernels only ever see modes 0–28.
#include <atomic>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

std::atomic<std::int32_t> g_color_mapping{0};
std::atomic<bool> g_mmx{true};

constexpr std::uint8_t kLevelGated = 2;

}  // namespace

const std::uint8_t kBlendModeFlags[kBlendModes] = {
    0,  8,  8,  2,  10, 20, 28, 2,  2,  2,  //  0 copy … 9 alpha ratio
    22, 6,  6,  2,  2,  2,  2,  2,  2,  2,  // 10 tinted alpha … 19 screen
    2,  2,  1,  0,  18, 18, 23,             // 20 lighten … 26 table tint alpha
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  // 27–36 table blends
};

bool normalise_blend(const BlendRecord& in, NormalisedBlend& out) {
  out = NormalisedBlend{};
  out.record = in;
  std::uint8_t& mode = out.record.mode;
  if (mode >= kBlendModes) return false;
  if ((kBlendModeFlags[mode] & kLevelGated) && in.level == 0) return false;
  switch (mode) {
    case 3:
    case 4:
      if (in.level == 255) mode = mode == 3 ? 0 : 1;
      break;
    case 10:
      if (in.param == 0) mode = 7;
      break;
    case 22:
      if ((in.selector & 15) == 0) return false;
      break;
    case 26: {
      // Selector 1 multiply, 2 overlay, 3 soft light, 4 hard light, 5 dodge, 6 burn.
      static constexpr BlendTable kBySelector[] = {BlendTable::multiply,   BlendTable::overlay,
                                                   BlendTable::soft_light, BlendTable::hard_light,
                                                   BlendTable::dodge,      BlendTable::burn};
      if (in.selector >= 1 && in.selector <= 6 && in.param != 0) {
        out.table = kBySelector[in.selector - 1];
      } else {
        mode = 7;
        return true;  // never masked
      }
      break;
    }
    default:
      if (mode >= 27) {
        static constexpr BlendTable kByPair[] = {BlendTable::overlay, BlendTable::soft_light, BlendTable::hard_light,
                                                 BlendTable::dodge, BlendTable::burn};
        out.table = kByPair[(mode - 27) / 2];
        mode = static_cast<std::uint8_t>(27 + (mode - 27) % 2);
      }
      break;
  }
  out.maskable = mode == 7 || mode == 10 || mode == 11 || mode == 12;
  return true;
}

bool read_blend_record(std::uint32_t address, BlendRecord& out) {
  out = BlendRecord{};
  if (address == 0) return true;
  return vm::read_bytes(address, &out, sizeof out);
}

void set_color_mapping(std::int32_t value) { g_color_mapping.store(value, std::memory_order_relaxed); }
std::int32_t color_mapping() { return g_color_mapping.load(std::memory_order_relaxed); }
void set_mmx(bool on) { g_mmx.store(on, std::memory_order_relaxed); }
bool mmx() { return g_mmx.load(std::memory_order_relaxed); }

}  // namespace vorane::graphics
