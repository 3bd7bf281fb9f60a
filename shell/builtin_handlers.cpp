// Connects every built-in of the table to the handler of the subsystem that owns it; the
// owner column of builtins.def names the namespace holding bi_<name>.
#include "audio/audio.h"
#include "display/display.h"
#include "effects/effects.h"
#include "files/files.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "media/media.h"
#include "music/music.h"
#include "net/net.h"
#include "p3d/p3d.h"
#include "runtime/runtime.h"
#include "sprites/sprites.h"
#include "shell/shell.h"
#include "text/text.h"
#include "vm/vm.h"

namespace vorane::shell {

// One line per owner namespace: how its handlers are named.
#define VORANE_HANDLER_missing(name) nullptr
#define VORANE_HANDLER_runtime(name) runtime::bi_##name
#define VORANE_HANDLER_files(name) files::bi_##name
#define VORANE_HANDLER_graphics(name) graphics::bi_##name
#define VORANE_HANDLER_vm(name) vm::bi_##name
#define VORANE_HANDLER_shell(name) shell::bi_##name
#define VORANE_HANDLER_display(name) display::bi_##name
#define VORANE_HANDLER_audio(name) audio::bi_##name
#define VORANE_HANDLER_music(name) music::bi_##name
#define VORANE_HANDLER_media(name) media::bi_##name
#define VORANE_HANDLER_input(name) input::bi_##name
#define VORANE_HANDLER_sprites(name) sprites::bi_##name
#define VORANE_HANDLER_effects(name) effects::bi_##name
#define VORANE_HANDLER_text(name) text::bi_##name
#define VORANE_HANDLER_p3d(name) p3d::bi_##name
#define VORANE_HANDLER_net(name) net::bi_##name

void install_builtin_handlers() {
#define BUILTIN(index, name, arguments, yield, owner, meaning) \
  vm::set_builtin_handler(index, VORANE_HANDLER_##owner(name));
#include "vm/builtins.def"
#undef BUILTIN
  install_player_handlers();
}

}  // namespace vorane::shell
