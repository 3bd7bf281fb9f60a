// The blend record, the normalisation of its 37 modes to the 29 kernel modes, and the two
// blend settings. Normalisation runs before anything is drawn and decides whether a blit draws
// at all; the kernels only ever see modes 0–28.
#include "graphics/graphics.h"
#include "graphics/state.h"

namespace vorane::graphics {

bool normalise_blend(const BlendRecord& in, NormalisedBlend& out) {
  out = NormalisedBlend{};
  out.record = in;
  std::uint8_t& mode = out.record.mode;
  auto become = [&](BlendMode m) { mode = static_cast<std::uint8_t>(m); };
  if (mode >= kBlendModes) return false;
  if (mode_has(mode, kLevelGated) && in.level == 0) return false;
  switch (static_cast<BlendMode>(mode)) {
    case BlendMode::fade:
      if (in.level == 255) become(BlendMode::copy);
      break;
    case BlendMode::keyed_fade:
      if (in.level == 255) become(BlendMode::source_keyed_copy);
      break;
    case BlendMode::tinted_alpha:
      if (in.param == 0) become(BlendMode::alpha);
      break;
    case BlendMode::channel_copy:
      if ((in.selector & 15) == 0) return false;
      break;
    case BlendMode::table_tint_alpha: {
      // Selector 1 multiply, 2 overlay, 3 soft light, 4 hard light, 5 dodge, 6 burn.
      static constexpr BlendTable kBySelector[] = {BlendTable::multiply,   BlendTable::overlay,
                                                   BlendTable::soft_light, BlendTable::hard_light,
                                                   BlendTable::dodge,      BlendTable::burn};
      if (in.selector >= 1 && in.selector <= 6 && in.param != 0) {
        out.table = kBySelector[in.selector - 1];
      } else {
        become(BlendMode::alpha);
        return true;  // never masked
      }
      break;
    }
    default:
      if (mode >= mode_number(BlendMode::overlay)) {
        // The table modes come in pairs, a blend and its alpha form, one pair per table.
        static constexpr BlendTable kByPair[] = {BlendTable::overlay, BlendTable::soft_light, BlendTable::hard_light,
                                                 BlendTable::dodge, BlendTable::burn};
        const int from_overlay = mode - mode_number(BlendMode::overlay);
        out.table = kByPair[from_overlay / 2];
        become(from_overlay % 2 ? BlendMode::overlay_alpha : BlendMode::overlay);
      }
      break;
  }
  out.maskable = mode_has(mode, kMaskable);
  return true;
}

bool read_blend_record(std::uint32_t address, BlendRecord& out) {
  out = BlendRecord{};
  if (address == 0) return true;
  return vm::read_bytes(address, &out, sizeof out);
}

void set_color_mapping(std::int32_t value) { state().color_mapping.store(value, std::memory_order_relaxed); }
std::int32_t color_mapping() { return state().color_mapping.load(std::memory_order_relaxed); }
void set_mmx(bool on) { state().mmx.store(on, std::memory_order_relaxed); }
bool mmx() { return state().mmx.load(std::memory_order_relaxed); }

}  // namespace vorane::graphics
