// The one instance of the graphics state, constant-initialised (no start-up order to mind),
// and its reset.
#include "graphics/state.h"

namespace vorane::graphics {
namespace {

constinit State g_state;

}  // namespace

State& state() { return g_state; }

void State::reset() {
  clear_plane_table();
  view_page = 0;
  active_page = 0;
  reset_palettes();
  inverse_map.fill(0);
  color_mapping = 0;
  mmx = true;
  fill_tier = -1;
}

void reset() { state().reset(); }

}  // namespace vorane::graphics
