// The three palettes. The script palette is what scripts edit; nothing on screen changes until
// pal_change copies its red, green and blue into the display palette (whose fourth bytes stay)
// and the system palette (whose flags stay), then asks the display to repaint an 8-bit view.
#include <algorithm>

#include "graphics/graphics.h"
#include "graphics/state.h"

namespace vorane::graphics {
namespace {

// The 3-3-2 palette of 8-bit planes: red and green in 7ths, blue in thirds of 255.
std::uint32_t colour_332(int i) {
  return static_cast<std::uint32_t>((((i >> 5) & 7) * 255 / 7) << 16 | (((i >> 2) & 7) * 255 / 7) << 8 | (i & 3) * 85);
}

bool palette_range(std::uint32_t first, std::int32_t count) { return first <= 255 && count > 0; }

}  // namespace

std::uint32_t* script_palette() { return state().script_palette.data(); }
std::uint32_t* display_palette() { return state().display_palette.data(); }
const SystemPaletteEntry* system_palette() { return state().system_palette.data(); }

void reset_palettes() {
  State& st = state();
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c = colour_332(i);
    st.display_palette[static_cast<std::size_t>(i)] = c;
    st.script_palette[static_cast<std::size_t>(i)] = c;
    st.system_palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                                     static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(i < 236 ? 1 : 0)};
  }
}

void set_repaint_hook(RepaintHook hook) { state().repaint_hook = hook; }

std::uint32_t bi_pal_load(vm::Args args) {
  const Plane* p = plane(args.i(0));
  const std::uint32_t first_destination = args.u(1);
  const std::uint32_t first_source = args.u(2);
  const std::uint32_t count = args.u(3);  // unsigned: a negative count means "up to the table's end"
  if (!p || p->bpp > 8 || first_source >= static_cast<std::uint32_t>(p->colour_count) || first_destination > 255)
    return 0;
  const std::uint32_t n = std::min({count, static_cast<std::uint32_t>(p->colour_count) - first_source, 256 - first_destination});
  std::copy_n(p->colours + first_source, n, state().script_palette.begin() + first_destination);
  return n;
}

std::uint32_t bi_pal_set(vm::Args args) {
  const std::uint32_t index = args.u(0);
  if (index > 255) return 0;
  state().script_palette[index] = args.u(1);
  return 1;
}

std::uint32_t bi_pal_get(vm::Args args) {
  const std::uint32_t index = args.u(0);
  return index > 255 ? 0 : state().script_palette[index];
}

std::uint32_t bi_pal_sets(vm::Args args) {
  const std::uint32_t first = args.u(0);
  if (!palette_range(first, args.i(1))) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(args.u(1), 256 - first);
  return vm::read_bytes(args.u(2), state().script_palette.data() + first, n * 4) ? 1 : 0;
}

std::uint32_t bi_pal_gets(vm::Args args) {
  const std::uint32_t first = args.u(0);
  if (!palette_range(first, args.i(1))) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(args.u(1), 256 - first);
  return vm::write_bytes(args.u(2), state().script_palette.data() + first, n * 4) ? 1 : 0;
}

std::uint32_t bi_pal_change(vm::Args) {
  State& st = state();
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t c = st.script_palette[i];
    st.display_palette[i] = (st.display_palette[i] & 0xFF000000u) | (c & 0xFFFFFF);
    st.system_palette[i].red = static_cast<std::uint8_t>(c >> 16);
    st.system_palette[i].green = static_cast<std::uint8_t>(c >> 8);
    st.system_palette[i].blue = static_cast<std::uint8_t>(c);
  }
  const Plane* view = plane(view_page());
  if (view && view->bpp == 8)
    if (RepaintHook hook = st.repaint_hook.load()) hook();
  return 1;
}

}  // namespace vorane::graphics
