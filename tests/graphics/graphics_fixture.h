// Shared by the graphics tests: a clean plane table and palettes, headless error reports, and
// built-in calls with argument words placed in script memory.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <utility>
#include <stdexcept>
#include <vector>

#include "graphics/graphics.h"
#include "platform/platform.h"
#include "support/machine.h"

namespace vorane::graphics::testing {

// A zero-filled script block that frees itself.
class ScriptBlock {
 public:
  explicit ScriptBlock(std::uint32_t size) : address_(vm::alloc(size, true)) {}
  ~ScriptBlock() { vm::free(address_); }
  ScriptBlock(const ScriptBlock&) = delete;
  ScriptBlock& operator=(const ScriptBlock&) = delete;
  std::uint32_t address() const { return address_; }
  template <class T>
  T* as() const { return vm::ptr<T>(address_); }

 private:
  std::uint32_t address_;
};

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 1});
    platform::configure_row_workers(1);
    clear_plane_table();
    reset_palettes();
    set_view_page(0);
    set_active_page(0);
  }
  void TearDown() override {
    clear_plane_table();
    set_repaint_hook(nullptr);
    platform::configure_row_workers(0);
    platform::configure_reporter({});
  }

  // Runs a handler with these argument words.
  static std::uint32_t call(vm::BuiltinHandler handler, std::initializer_list<std::int64_t> words) {
    ScriptBlock block(static_cast<std::uint32_t>(4 * words.size()));
    std::uint32_t offset = 0;
    for (std::int64_t w : words) {
      vm::store_word(block.address() + offset, static_cast<std::uint32_t>(w));
      offset += 4;
    }
    return handler(vm::Args(block.address()));
  }

  // A new plane in `slot` (galloc), failing the test when it cannot be made.
  static Plane& make(int slot, int width, int height, int bpp) {
    EXPECT_EQ(call(bi_galloc, {slot, width, height, bpp}), 1u);
    Plane* p = plane(slot);
    if (!p) throw std::runtime_error("no plane");
    return *p;
  }

  // Every byte of the pixel memory, for comparing planes.
  static std::vector<std::uint8_t> pixels(const Plane& p) {
    return {p.bits, p.bits + static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height)};
  }
};

// Built-ins reached through the trap dispatcher: the test's handlers are installed in the
// built-in table for its length, and each call's result is kept in r1, r2, … in turn.
class DispatchTest : public GraphicsTest {
 protected:
  using Handlers = std::span<const std::pair<const char*, vm::BuiltinHandler>>;
  explicit DispatchTest(Handlers handlers) : handlers_(handlers) {}
  void SetUp() override {
    GraphicsTest::SetUp();
    vm::g_halt_all = 0;
    vm::install_trap_handler(vm::dispatch_trap);
    for (const auto& [name, handler] : handlers_) vm::set_builtin_handler(vm::find_builtin(name), handler);
  }
  void TearDown() override {
    for (const auto& [name, handler] : handlers_) vm::set_builtin_handler(vm::find_builtin(name), nullptr);
    vm::install_trap_handler(nullptr);
    GraphicsTest::TearDown();
  }
  // Calls built-in `name` with `arguments` pushed last first, then stores r0 into the next
  // result register.
  void call_builtin(testing_support::Machine& m, const char* name, std::vector<std::uint32_t> arguments) {
    m.emit_builtin_call(vm::find_builtin(name), arguments);
    m.emit(vm::Op::movl_rr, ++result_register_, 0);
  }

 private:
  Handlers handlers_;
  unsigned result_register_ = 0;
};

}  // namespace vorane::graphics::testing
