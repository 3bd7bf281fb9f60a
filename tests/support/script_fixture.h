// Script memory for tests of built-ins: strings and blocks in the script address space, and calls
// of a handler with an argument block built there, as the dispatcher would make it.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vm/vm.h"

namespace vorane::testing_support {

class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() {
    vm::init_address_space();
    arguments_ = block(kArgumentBytes);
  }
  ~ScriptTest() override {
    for (std::uint32_t block : blocks_) vm::free(block);
  }

  // A zero-filled block of `size` bytes, freed after the test.
  std::uint32_t block(std::uint32_t size) {
    const std::uint32_t address = vm::alloc(size, true);
    EXPECT_NE(address, 0u);
    blocks_.push_back(address);
    return address;
  }
  // The bytes and a NUL in a block of their own (at least `size` bytes).
  std::uint32_t text(std::string_view bytes, std::uint32_t size = 0) {
    const std::uint32_t address = block(std::max<std::uint32_t>(size, static_cast<std::uint32_t>(bytes.size()) + 1));
    vm::write_string(address, bytes);
    return address;
  }
  std::string read(std::uint32_t address) { return vm::read_string(address).value_or("<unterminated>"); }
  std::string bytes(std::uint32_t address, std::uint32_t n) {
    std::string out(n, '\0');
    vm::read_bytes(address, out.data(), n);
    return out;
  }

  // Runs the handler over argument words laid out in script memory (one block reused, so
  // calls leave the allocator's counts alone); words past the given ones read as zero.
  std::uint32_t call(vm::BuiltinHandler handler, const std::vector<std::uint32_t>& words) {
    EXPECT_LE(words.size() * 4, kArgumentBytes);
    vm::write_bytes(arguments_, std::string(kArgumentBytes, '\0').data(), kArgumentBytes);
    std::uint32_t at = arguments_;
    for (std::uint32_t w : words) vm::store_word(at, w), at += 4;
    return handler(vm::Args(arguments_));
  }
  float call_float(vm::BuiltinHandler handler, const std::vector<std::uint32_t>& words) {
    return std::bit_cast<float>(call(handler, words));
  }
  static std::uint32_t word(float f) { return std::bit_cast<std::uint32_t>(f); }
  static std::int32_t as_int(std::uint32_t w) { return static_cast<std::int32_t>(w); }

 private:
  static constexpr std::uint32_t kArgumentBytes = 256;
  std::vector<std::uint32_t> blocks_;
  std::uint32_t arguments_ = 0;
};

}  // namespace vorane::testing_support
