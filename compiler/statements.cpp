// Statements of function bodies, compiled one at a time: each expression tree lives only
// until its statement's code is out. A `return` leaves its value in the accumulator and a
// pending jump to the epilogue, emitted only when more code follows.
#include <vector>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

void Compiler::flush_return() {
  if (!pending_return_) return;
  pending_return_ = false;
  move_to(0);
  jump(return_label_);
}

bool Compiler::starts_declaration() const {
  return token_ == kKwStatic || token_ == kKwExtern || token_ == kKwTypedef || starts_type();
}

// A group of consecutive case labels: the tests are reached only from the switch head or
// the previous group's failed test, so the switch register is intact when they run.
void Compiler::case_group() {
  if (!in_switch_) fail(Error::syntax);
  std::vector<std::int32_t> values;
  while (token_ == kKwCase) {
    next_token();
    values.push_back(constant_expression());
    expect(kTokColon);
  }
  const int body = new_label();
  if (reachable_) jump(body);
  if (test_label_) define_label(test_label_);
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    emit(Op::cmp_ri, switch_reg_, switch_reg_, static_cast<std::uint32_t>(values[i]));
    emit_to_label(Op::je, 0, 0, body, label_name(body));
  }
  emit(Op::cmp_ri, switch_reg_, switch_reg_, static_cast<std::uint32_t>(values.back()));
  test_label_ = new_label();
  emit_to_label(Op::jne, 0, 0, test_label_, label_name(test_label_));
  define_label(body);
}

void Compiler::default_label() {
  if (!in_switch_ || default_label_) fail(Error::syntax);
  next_token();
  expect(kTokColon);
  if (!test_label_) {
    test_label_ = new_label();
    jump(test_label_);
  }
  default_label_ = new_label();
  define_label(default_label_);
}

// One statement: the keyword that starts it chooses the parser; a declaration, a label or an
// expression otherwise.
void Compiler::statement() {
  const NestingGuard nesting(*this);
  flush_return();
  switch (token_) {
    case kTokSemicolon: next_token(); return;
    case kTokLBrace: compound_statement(); return;
    case kKwIf: if_statement(); return;
    case kKwWhile: while_statement(); return;
    case kKwDo: do_statement(); return;
    case kKwFor: for_statement(); return;
    case kKwSwitch: switch_statement(); return;
    case kKwCase: case_statement(); return;
    case kKwDefault: default_statement(); return;
    case kKwBreak: break_statement(); return;
    case kKwContinue: continue_statement(); return;
    case kKwReturn: return_statement(); return;
    case kKwGoto: goto_statement(); return;
    default: break;
  }
  if (starts_declaration()) {
    declaration_statement();
    return;
  }
  if (token_ == kTokIdent && labelled_statement()) return;
  expression_statement();
}

void Compiler::compound_statement() {
  next_token();
  while (token_ != kTokRBrace) statement();
  next_token();
}

void Compiler::if_statement() {
  next_token();
  expect(kTokLParen);
  const Expr c = value_expression();
  expect(kTokRParen);
  const int else_label = new_label();
  compile_condition(c.node, false, else_label);
  reset_top();
  statement();
  flush_return();
  if (token_ == kKwElse) {
    next_token();
    const int end = new_label();
    if (reachable_) jump(end);
    define_label(else_label);
    statement();
    flush_return();
    define_label(end);
  } else {
    define_label(else_label);
  }
}

// "while (c);" tests at its head and jumps back there while c holds.
void Compiler::while_statement() {
  const int saved_break = break_label_, saved_continue = continue_label_;
  next_token();
  continue_label_ = new_label();
  break_label_ = new_label();
  define_label(continue_label_);
  expect(kTokLParen);
  const Expr c = value_expression();
  expect(kTokRParen);
  if (token_ == kTokSemicolon) {
    compile_condition(c.node, true, continue_label_);
    reset_top();
    next_token();
  } else {
    compile_condition(c.node, false, break_label_);
    reset_top();
    statement();
    flush_return();
    if (reachable_) jump(continue_label_);
  }
  define_label(break_label_);
  break_label_ = saved_break;
  continue_label_ = saved_continue;
}

void Compiler::do_statement() {
  const int saved_break = break_label_, saved_continue = continue_label_;
  next_token();
  const int top = new_label();
  continue_label_ = new_label();
  break_label_ = new_label();
  define_label(top);
  statement();
  flush_return();
  define_label(continue_label_);
  expect(kKwWhile);
  expect(kTokLParen);
  const Expr c = value_expression();
  expect(kTokRParen);
  compile_condition(c.node, true, top);
  reset_top();
  define_label(break_label_);
  expect(kTokSemicolon);
  break_label_ = saved_break;
  continue_label_ = saved_continue;
}

void Compiler::for_statement() {
  const int saved_break = break_label_, saved_continue = continue_label_;
  next_token();
  expect(kTokLParen);
  if (token_ != kTokSemicolon) {
    compile_expression(expression().node);
    reset_top();
  }
  expect(kTokSemicolon);
  const int top = new_label();
  break_label_ = new_label();
  define_label(top);
  if (token_ != kTokSemicolon) {
    const Expr c = value_expression();
    compile_condition(c.node, false, break_label_);
    reset_top();
  }
  expect(kTokSemicolon);
  std::int32_t next = 0;
  if (token_ != kTokRParen) next = expression().node;
  expect(kTokRParen);
  // The step's tree stays in the pool while the body compiles.
  const int saved_floor = floor_;
  floor_ = top_;
  const int protected_floor = floor_;
  continue_label_ = next ? new_label() : top;
  statement();
  flush_return();
  if (next) {
    define_label(continue_label_);
    compile_expression(next);
  }
  if (floor_ == protected_floor) floor_ = saved_floor;
  reset_top();
  jump(top);
  define_label(break_label_);
  break_label_ = saved_break;
  continue_label_ = saved_continue;
}

// The body starts unreachable: code before the first case label runs only by a jump into it.
// The case tests are spread through the body (case_group); the last failed test ends at the
// default label, or leaves the switch.
void Compiler::switch_statement() {
  const int saved_break = break_label_;
  const bool saved_in = in_switch_;
  const int saved_reg = switch_reg_, saved_test = test_label_, saved_default = default_label_;
  next_token();
  expect(kTokLParen);
  const Expr e = value_expression();
  expect(kTokRParen);
  break_label_ = new_label();
  compile_expression(to_int(e).node);
  reset_top();
  in_switch_ = true;
  switch_reg_ = result_reg_;
  test_label_ = 0;
  default_label_ = 0;
  reachable_ = false;
  statement();
  flush_return();
  if (reachable_) jump(break_label_);
  if (test_label_) {
    define_label(test_label_);
    if (default_label_) jump(default_label_);
  }
  define_label(break_label_);
  break_label_ = saved_break;
  in_switch_ = saved_in;
  switch_reg_ = saved_reg;
  test_label_ = saved_test;
  default_label_ = saved_default;
}

void Compiler::case_statement() {
  case_group();
  statement();
}

void Compiler::default_statement() {
  default_label();
  statement();
}

void Compiler::break_statement() { leave_to(break_label_); }

void Compiler::continue_statement() { leave_to(continue_label_); }

// break and continue: a jump to the innermost loop's (or switch's) label, refused outside one.
void Compiler::leave_to(int label) {
  if (!label) fail(Error::syntax);
  next_token();
  jump(label);
  expect(kTokSemicolon);
}

void Compiler::return_statement() {
  next_token();
  if (token_ != kTokSemicolon) {
    Expr e = value_expression();
    const std::int32_t ret = syms_[function_symbol_].type;
    if (ret == kFloat && e.type != kFloat && is_basic(e.type)) e = to_float(e);
    else if (ret != kFloat && is_basic(ret) && e.type == kFloat) e = to_int(e);
    compile_expression(e.node);
    reset_top();
  }
  pending_return_ = true;
  reachable_ = false;
  expect(kTokSemicolon);
}

void Compiler::goto_statement() {
  next_token();
  if (token_ != kTokIdent) fail(Error::syntax);
  Symbol& s = syms_[glob_];
  if (s.kind == kSymNew) {
    s.kind = kSymLabelPending;
    s.value = new_label();
    s.extra = function_index_;
  } else if (s.kind != kSymLabel && s.kind != kSymLabelPending) {
    fail(Error::syntax);
  }
  // Labels belong to one function: jumping into another function's frame is refused.
  if (s.extra != function_index_) fail(Error::syntax);
  next_token();
  jump(s.value);
  expect(kTokSemicolon);
}

void Compiler::declaration_statement() {
  context_ = kCtxLocalDecl;
  declaration();
  if (token_ != kTokSemicolon) fail(Error::bad_declaration);
  context_ = kCtxStatement;
  next_token();
}

// "name:" defines a label (which a goto may have used already); false, with the identifier
// put back, when no colon follows.
bool Compiler::labelled_statement() {
  const TokenState label = token_state();
  next_token();
  if (token_ != kTokColon) {
    unget_token(label);
    return false;
  }
  Symbol& s = syms_[label.glob];
  if (s.kind == kSymLabelPending) {
    if (s.extra != function_index_) fail(Error::syntax);
    s.kind = kSymLabel;
  } else if (s.kind == kSymNew) {
    s.kind = kSymLabel;
    s.value = new_label();
    s.extra = function_index_;
  } else {
    fail(Error::type_mismatch);
  }
  define_label(s.value);
  next_token();
  statement();
  return true;
}

void Compiler::expression_statement() {
  compile_expression(expression().node);
  reset_top();
  expect(kTokSemicolon);
}

}  // namespace vorane::compiler::detail
