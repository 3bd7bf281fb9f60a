// Statements of function bodies, compiled one at a time: each expression tree lives only
// until its statement's code is out. A `return` leaves its value in the accumulator and a
// pending jump to the epilogue, emitted only when more code follows.
#include <vector>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

void Compiler::flush_return() {
  if (!fn_.pending_return) return;
  fn_.pending_return = false;
  move_to(0);
  jump(fn_.return_label);
}

bool Compiler::starts_declaration() const {
  return lex_.token == kKwStatic || lex_.token == kKwExtern || lex_.token == kKwTypedef || starts_type();
}

// A group of consecutive case labels: the tests are reached only from the switch head or
// the previous group's failed test, so the switch register is intact when they run.
void Compiler::case_group() {
  if (!stmt_.in_switch) fail(Error::syntax);
  std::vector<std::int32_t> values;
  while (lex_.token == kKwCase) {
    next_token();
    values.push_back(constant_expression());
    expect(kTokColon);
  }
  const int body = new_label();
  if (code_.reachable) jump(body);
  if (stmt_.test_label) define_label(stmt_.test_label);
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    emit(Op::cmp_ri, stmt_.switch_reg, stmt_.switch_reg, static_cast<std::uint32_t>(values[i]));
    emit_to_label(Op::je, 0, 0, body, label_name(body));
  }
  emit(Op::cmp_ri, stmt_.switch_reg, stmt_.switch_reg, static_cast<std::uint32_t>(values.back()));
  stmt_.test_label = new_label();
  emit_to_label(Op::jne, 0, 0, stmt_.test_label, label_name(stmt_.test_label));
  define_label(body);
}

void Compiler::default_label() {
  if (!stmt_.in_switch || stmt_.default_label) fail(Error::syntax);
  next_token();
  expect(kTokColon);
  if (!stmt_.test_label) {
    stmt_.test_label = new_label();
    jump(stmt_.test_label);
  }
  stmt_.default_label = new_label();
  define_label(stmt_.default_label);
}

// One statement: the keyword that starts it chooses the parser; a declaration, a label or an
// expression otherwise.
void Compiler::statement() {
  const NestingGuard nesting(*this);
  flush_return();
  switch (lex_.token) {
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
  if (lex_.token == kTokIdent && labelled_statement()) return;
  expression_statement();
}

void Compiler::compound_statement() {
  next_token();
  while (lex_.token != kTokRBrace) statement();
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
  if (lex_.token == kKwElse) {
    next_token();
    const int end = new_label();
    if (code_.reachable) jump(end);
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
  const int saved_break = stmt_.break_label, saved_continue = stmt_.continue_label;
  next_token();
  stmt_.continue_label = new_label();
  stmt_.break_label = new_label();
  define_label(stmt_.continue_label);
  expect(kTokLParen);
  const Expr c = value_expression();
  expect(kTokRParen);
  if (lex_.token == kTokSemicolon) {
    compile_condition(c.node, true, stmt_.continue_label);
    reset_top();
    next_token();
  } else {
    compile_condition(c.node, false, stmt_.break_label);
    reset_top();
    statement();
    flush_return();
    if (code_.reachable) jump(stmt_.continue_label);
  }
  define_label(stmt_.break_label);
  stmt_.break_label = saved_break;
  stmt_.continue_label = saved_continue;
}

void Compiler::do_statement() {
  const int saved_break = stmt_.break_label, saved_continue = stmt_.continue_label;
  next_token();
  const int top = new_label();
  stmt_.continue_label = new_label();
  stmt_.break_label = new_label();
  define_label(top);
  statement();
  flush_return();
  define_label(stmt_.continue_label);
  expect(kKwWhile);
  expect(kTokLParen);
  const Expr c = value_expression();
  expect(kTokRParen);
  compile_condition(c.node, true, top);
  reset_top();
  define_label(stmt_.break_label);
  expect(kTokSemicolon);
  stmt_.break_label = saved_break;
  stmt_.continue_label = saved_continue;
}

void Compiler::for_statement() {
  const int saved_break = stmt_.break_label, saved_continue = stmt_.continue_label;
  next_token();
  expect(kTokLParen);
  if (lex_.token != kTokSemicolon) {
    compile_expression(expression().node);
    reset_top();
  }
  expect(kTokSemicolon);
  const int top = new_label();
  stmt_.break_label = new_label();
  define_label(top);
  if (lex_.token != kTokSemicolon) {
    const Expr c = value_expression();
    compile_condition(c.node, false, stmt_.break_label);
    reset_top();
  }
  expect(kTokSemicolon);
  std::int32_t next = 0;
  if (lex_.token != kTokRParen) next = expression().node;
  expect(kTokRParen);
  // The step's tree stays in the pool while the body compiles.
  const int saved_floor = pool_.floor;
  pool_.floor = pool_.top;
  const int protected_floor = pool_.floor;
  stmt_.continue_label = next ? new_label() : top;
  statement();
  flush_return();
  if (next) {
    define_label(stmt_.continue_label);
    compile_expression(next);
  }
  if (pool_.floor == protected_floor) pool_.floor = saved_floor;
  reset_top();
  jump(top);
  define_label(stmt_.break_label);
  stmt_.break_label = saved_break;
  stmt_.continue_label = saved_continue;
}

// The body starts unreachable: code before the first case label runs only by a jump into it.
// The case tests are spread through the body (case_group); the last failed test ends at the
// default label, or leaves the switch.
void Compiler::switch_statement() {
  const int saved_break = stmt_.break_label;
  const bool saved_in = stmt_.in_switch;
  const int saved_reg = stmt_.switch_reg, saved_test = stmt_.test_label, saved_default = stmt_.default_label;
  next_token();
  expect(kTokLParen);
  const Expr e = value_expression();
  expect(kTokRParen);
  stmt_.break_label = new_label();
  compile_expression(to_int(e).node);
  reset_top();
  stmt_.in_switch = true;
  stmt_.switch_reg = regs_.result_reg;
  stmt_.test_label = 0;
  stmt_.default_label = 0;
  code_.reachable = false;
  statement();
  flush_return();
  if (code_.reachable) jump(stmt_.break_label);
  if (stmt_.test_label) {
    define_label(stmt_.test_label);
    if (stmt_.default_label) jump(stmt_.default_label);
  }
  define_label(stmt_.break_label);
  stmt_.break_label = saved_break;
  stmt_.in_switch = saved_in;
  stmt_.switch_reg = saved_reg;
  stmt_.test_label = saved_test;
  stmt_.default_label = saved_default;
}

void Compiler::case_statement() {
  case_group();
  statement();
}

void Compiler::default_statement() {
  default_label();
  statement();
}

void Compiler::break_statement() { leave_to(stmt_.break_label); }

void Compiler::continue_statement() { leave_to(stmt_.continue_label); }

// break and continue: a jump to the innermost loop's (or switch's) label, refused outside one.
void Compiler::leave_to(int label) {
  if (!label) fail(Error::syntax);
  next_token();
  jump(label);
  expect(kTokSemicolon);
}

void Compiler::return_statement() {
  next_token();
  if (lex_.token != kTokSemicolon) {
    Expr e = value_expression();
    const std::int32_t ret = table_.syms[fn_.symbol].type;
    if (ret == kFloat && e.type != kFloat && is_basic(e.type)) e = to_float(e);
    else if (ret != kFloat && is_basic(ret) && e.type == kFloat) e = to_int(e);
    compile_expression(e.node);
    reset_top();
  }
  fn_.pending_return = true;
  code_.reachable = false;
  expect(kTokSemicolon);
}

void Compiler::goto_statement() {
  next_token();
  if (lex_.token != kTokIdent) fail(Error::syntax);
  Symbol& s = table_.syms[lex_.glob];
  if (s.kind == kSymNew) {
    s.kind = kSymLabelPending;
    s.value = new_label();
    s.extra = fn_.index;
  } else if (s.kind != kSymLabel && s.kind != kSymLabelPending) {
    fail(Error::syntax);
  }
  // Labels belong to one function: jumping into another function's frame is refused.
  if (s.extra != fn_.index) fail(Error::syntax);
  next_token();
  jump(s.value);
  expect(kTokSemicolon);
}

void Compiler::declaration_statement() {
  context_ = kCtxLocalDecl;
  declaration();
  if (lex_.token != kTokSemicolon) fail(Error::bad_declaration);
  context_ = kCtxStatement;
  next_token();
}

// "name:" defines a label (which a goto may have used already); false, with the identifier
// put back, when no colon follows.
bool Compiler::labelled_statement() {
  const TokenState label = token_state();
  next_token();
  if (lex_.token != kTokColon) {
    unget_token(label);
    return false;
  }
  Symbol& s = table_.syms[label.glob];
  if (s.kind == kSymLabelPending) {
    if (s.extra != fn_.index) fail(Error::syntax);
    s.kind = kSymLabel;
  } else if (s.kind == kSymNew) {
    s.kind = kSymLabel;
    s.value = new_label();
    s.extra = fn_.index;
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
