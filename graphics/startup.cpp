// Graphics start-up and shutdown. Start-up runs when the script machine starts: the blend
// tables (built once per process, kept until exit), the blend settings, palettes to the 3-3-2
// palette, the row workers to the MultiThreading setting, and page 0 (view and
// active page) of the configured screen size and depth, all zero as planes are made.
#include "graphics/graphics.h"
#include "platform/platform.h"

namespace vorane::graphics {

bool start(const GraphicsOptions& options) {
  shutdown();
  if (!build_blend_tables()) platform::report_error(1, "graphics: no memory for the blend tables");
  set_mmx(options.mmx);
  set_color_mapping(options.color_mapping);
  reset_palettes();
  platform::configure_row_workers(options.multi_threading ? 0 : 1);
  set_view_page(0);
  set_active_page(0);
  std::unique_ptr<Plane> page = create_plane(options.width, options.height, options.depth);
  if (!page) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::plane_create_failed));
    return false;
  }
  set_plane(0, std::move(page));
  return true;
}

void shutdown() {
  set_plane(view_page(), nullptr);
  set_plane(active_page(), nullptr);
}

}  // namespace vorane::graphics
