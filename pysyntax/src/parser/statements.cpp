// Statements: simple statements, blocks and every compound statement except `match` cases'
// patterns (patterns.cpp).
#include "parser/parser.h"

namespace pysyntax::parser {

/// statements: statement+ (inside an indented block, up to its Dedent)
Span<Stmt*> Parser::parse_statements_until_dedent() {
  auto statements = list<Stmt*>();
  while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile) && !failed()) {
    // Stops at the enclosing block's Dedent, at end of input or at the first failure, and leaves
    // the Dedent unread for parse_block to expect.
    const uint32_t before = pos_;
    // If a statement consumed no token and reported nothing, this records UnexpectedToken. Without
    // it the loop would spin forever on the same token.
    parse_statement(statements);
    if (pos_ == before && !failed()) fail_at_token(ParseErrorKind::UnexpectedToken);
  }
  return statements.take(arena_);
}

/// block: NEWLINE INDENT statements DEDENT | simple_stmts
Span<Stmt*> Parser::parse_block() {
  // When the guard converts to false, an empty body is returned and no token is read.
  DepthGuard guard(*this);
  if (!guard) return {};
  // A newline after the colon means an indented suite. Anything else is a body on the same line,
  // read as simple statements, e.g. `if x: a = 1; b = 2`.
  if (eat(TokenKind::Newline)) {
    if (!at(TokenKind::Indent)) {
      fail_at_token(ParseErrorKind::ExpectedIndentedBlock);
      return {};
    }
    bump(TokenKind::Indent);
    Span<Stmt*> body = parse_statements_until_dedent();
    // Dedent is only expected when the body parsed without error, so one failure does not bring a
    // second complaint.
    if (!failed()) expect(TokenKind::Dedent);
    return body;
  }
  auto statements = list<Stmt*>();
  parse_simple_statements(statements);
  return statements.take(arena_);
}

/// statement: compound_stmt | simple_stmts
void Parser::parse_statement(ListBuilder<Stmt*>& out) {
  // Taken before any token is consumed and passed down, so the `def`, `for` and `with` statements
  // also cover a leading `async`.
  const uint32_t start = this->start();
  switch (kind()) {
    case TokenKind::Indent:
      // An Indent where a statement should begin means the line is indented deeper than its block.
      fail_at_token(ParseErrorKind::UnexpectedIndentation);
      return;
    case TokenKind::Def:
      out.push_back(parse_function_def(start, {}, false));
      return;
    case TokenKind::Class:
      out.push_back(parse_class_def(start, {}));
      return;
    case TokenKind::At:
      out.push_back(parse_decorated());
      return;
    case TokenKind::If:
      out.push_back(parse_if());
      return;
    case TokenKind::While:
      out.push_back(parse_while());
      return;
    case TokenKind::For:
      out.push_back(parse_for(start, false));
      return;
    case TokenKind::With:
      out.push_back(parse_with(start, false));
      return;
    case TokenKind::Try:
      out.push_back(parse_try());
      return;
    case TokenKind::Async:
      // `async` is only a prefix of `def`, `for` or `with`. Any other following token falls
      // through to parse_simple_statements.
      switch (peek().kind) {
        case TokenKind::Def:
          bump(TokenKind::Async);
          out.push_back(parse_function_def(start, {}, true));
          return;
        case TokenKind::For:
          bump(TokenKind::Async);
          out.push_back(parse_for(start, true));
          return;
        case TokenKind::With:
          bump(TokenKind::Async);
          out.push_back(parse_with(start, true));
          return;
        default:
          break;
      }
      break;
    case TokenKind::Name:
      // `match` is a soft keyword. When it is followed by `=`, `.`, a newline, `:`, `,` or `;`, it
      // is used as a name, as in `match = 1` or `match.group()`, and the line goes straight to the
      // simple statements.
      if (at_name("match")) {
        const TokenKind next = peek().kind;
        if (next != TokenKind::Equal && next != TokenKind::Dot && next != TokenKind::Newline &&
            next != TokenKind::Colon && next != TokenKind::Comma && next != TokenKind::Semicolon) {
          // A null result means the line was not a match statement and the cursor was restored, so
          // the same tokens are read again below as simple statements.
          if (Stmt* s = parse_match_or_expression()) {
            out.push_back(s);
            return;
          }
        }
      }
      break;
    default:
      break;
  }
  parse_simple_statements(out);
}

/// simple_stmts: simple_stmt (';' simple_stmt)* [';'] NEWLINE
void Parser::parse_simple_statements(ListBuilder<Stmt*>& out) {
  // Reads statements separated by `;`. A `;` directly before the newline is allowed, so `a; b;`
  // gives two statements and then consumes the one Newline.
  for (;;) {
    if (failed()) return;
    out.push_back(parse_simple_statement());
    if (failed()) return;
    if (eat(TokenKind::Semicolon)) {
      if (at(TokenKind::Newline)) break;
      continue;
    }
    break;
  }
  if (!at(TokenKind::Newline)) {
    if (at(TokenKind::EndOfFile)) return;  // only after a lexical error: it is reported instead
    fail_expected(TokenKind::Newline);
    return;
  }
  bump(TokenKind::Newline);
}

/// simple_stmt
Stmt* Parser::parse_simple_statement() {
  const uint32_t start = this->start();
  switch (kind()) {
    case TokenKind::Pass:
      bump(TokenKind::Pass);
      return stmt<Pass>(from(start));
    case TokenKind::Break:
      bump(TokenKind::Break);
      return stmt<Break>(from(start));
    case TokenKind::Continue:
      bump(TokenKind::Continue);
      return stmt<Continue>(from(start));
    case TokenKind::Return: {
      bump(TokenKind::Return);
      Expr* value = nullptr;
      // A bare `return`, also one at end of input, keeps a null value.
      if (!at(TokenKind::Newline) && !at(TokenKind::Semicolon) && !at(TokenKind::EndOfFile))
        value = parse_star_expressions();
      return stmt<Return>(from(start), value);
    }
    case TokenKind::Raise: {
      bump(TokenKind::Raise);
      Expr* exc = nullptr;
      Expr* cause = nullptr;
      // A bare `raise` keeps both exc and cause null. `from` is only looked for after an exception
      // expression.
      if (!at(TokenKind::Newline) && !at(TokenKind::Semicolon) && !at(TokenKind::EndOfFile)) {
        exc = parse_expression();
        if (eat(TokenKind::From)) cause = parse_expression();
      }
      return stmt<Raise>(from(start), exc, cause);
    }
    case TokenKind::Global:
    case TokenKind::Nonlocal:
      // The keyword is left unread here because parse_global consumes it itself.
      return parse_global(kind() == TokenKind::Nonlocal);
    case TokenKind::Del: {
      bump(TokenKind::Del);
      auto targets = list<Expr*>();
      do {
        // Stopping at a newline or `;` lets a trailing comma through: `del a,` deletes one target.
        if (at(TokenKind::Newline) || at(TokenKind::Semicolon)) break;
        Expr* target = parse_star_expression();
        if (failed()) break;
        // The target is checked before it is kept, so the first invalid target ends the list with
        // the failure recorded.
        if (!check_target(target, TargetRule::Delete)) break;
        targets.push_back(target);
      } while (eat(TokenKind::Comma));
      // A `del` with no target at all reports ExpectedExpression.
      if (targets.empty() && !failed()) fail_at_token(ParseErrorKind::ExpectedExpression);
      return stmt<Delete>(from(start), targets.take(arena_));
    }
    case TokenKind::Assert: {
      bump(TokenKind::Assert);
      Expr* test = parse_expression();
      // The message is parsed only after a comma: `assert x, "m"`.
      Expr* msg = eat(TokenKind::Comma) ? parse_expression() : nullptr;
      return stmt<Assert>(from(start), test, msg);
    }
    case TokenKind::Import:
      return parse_import();
    case TokenKind::From:
      return parse_from_import();
    case TokenKind::Name:
      // `type` starts an alias only when a name follows and then `=` or `[`, as in `type X = int`
      // or `type L[T] = list[T]`. Forms such as `type(x)` or `type = 3` stay expression
      // statements.
      if (at_name("type") && peek().kind == TokenKind::Name &&
          (peek(2).kind == TokenKind::Equal || peek(2).kind == TokenKind::LeftBracket))
        return parse_type_alias();
      break;
    default:
      break;
  }
  return parse_expression_statement();
}

/// assignment | star_expressions | augassign | annotated assignment
Stmt* Parser::parse_expression_statement() {
  const uint32_t start = this->start();
  Expr* first = parse_yield_or_star_expressions();
  // On failure a Pass covering what was read stands in, so callers always receive a statement.
  if (failed()) return stmt<Pass>(from(start));
  if (at(TokenKind::Equal)) {
    auto targets = list<Expr*>();
    targets.push_back(first);
    Expr* value = nullptr;
    // In a chained assignment, each value that is followed by another `=` becomes a target. For `a
    // = b = 1`: targets [a], then b is read and `=` follows, giving targets [a, b]; then 1 is read
    // with nothing after it, so the value is 1.
    while (eat(TokenKind::Equal)) {
      value = parse_yield_or_star_expressions();
      if (failed()) break;
      if (at(TokenKind::Equal)) targets.push_back(value);
    }
    // Targets are checked only once the whole chain is read, and checking stops at the first
    // failure.
    for (size_t i = 0; i < targets.size() && !failed(); ++i) check_target(targets[i], TargetRule::Assign);
    const Span<Expr*> target_span = targets.take(arena_);
    // When a value failed to parse and is null, a placeholder keeps the Assign node complete.
    return stmt<Assign>(from(start), target_span, value ? value : placeholder());
  }
  if (at(TokenKind::Colon)) {
    bump(TokenKind::Colon);
    // Both the target check and check_annotated_prefix must pass, or the statement collapses to a
    // Pass.
    if (!check_target(first, TargetRule::Annotated) || !check_annotated_prefix(first, start))
      return stmt<Pass>(from(start));
    // A name in parentheses is not simple: its range starts after the statement's `(`.
    const bool simple = first->kind == ExprKind::Name && first->range.start == start;
    Expr* annotation = parse_expression();
    Expr* value = nullptr;
    // The value is optional: `x: int` keeps a null value.
    if (eat(TokenKind::Equal)) value = parse_yield_or_star_expressions();
    return stmt<AnnAssign>(from(start), first, annotation, value, simple);
  }
  // Maps each augmented-assignment token to its operator. Any other token leaves `augmented`
  // false, and the line is a plain expression statement.
  BinaryOperator op{};
  bool augmented = true;
  switch (kind()) {
    case TokenKind::PlusEqual: op = BinaryOperator::Add; break;
    case TokenKind::MinusEqual: op = BinaryOperator::Sub; break;
    case TokenKind::StarEqual: op = BinaryOperator::Mult; break;
    case TokenKind::AtEqual: op = BinaryOperator::MatMult; break;
    case TokenKind::SlashEqual: op = BinaryOperator::Div; break;
    case TokenKind::PercentEqual: op = BinaryOperator::Mod; break;
    case TokenKind::AmpersandEqual: op = BinaryOperator::BitAnd; break;
    case TokenKind::VerticalBarEqual: op = BinaryOperator::BitOr; break;
    case TokenKind::CircumflexEqual: op = BinaryOperator::BitXor; break;
    case TokenKind::LeftShiftEqual: op = BinaryOperator::LShift; break;
    case TokenKind::RightShiftEqual: op = BinaryOperator::RShift; break;
    case TokenKind::DoubleStarEqual: op = BinaryOperator::Pow; break;
    case TokenKind::DoubleSlashEqual: op = BinaryOperator::FloorDiv; break;
    default: augmented = false; break;
  }
  if (augmented) {
    // bump_any consumes the operator token whatever its kind, since it was already matched above.
    bump_any();
    // The target is checked before the right-hand side is parsed, so `f() += 1` fails without
    // reading `1`.
    if (!check_target(first, TargetRule::Augmented)) return stmt<Pass>(from(start));
    Expr* value = parse_yield_or_star_expressions();
    return stmt<AugAssign>(from(start), first, op, value);
  }
  return stmt<ExprStmt>(from(start), first);
}

/// decorators (function_def | class_def)
Stmt* Parser::parse_decorated() {
  const uint32_t start = this->start();
  auto decorators = list<Decorator>();
  // Each decorator is `@` plus an expression and must end its own line. Each decorator's range
  // starts at its `@`.
  while (at(TokenKind::At) && !failed()) {
    const uint32_t at_start = this->start();
    bump(TokenKind::At);
    Expr* expression = parse_named_expression();
    decorators.push_back(Decorator{from(at_start), expression});
    if (!failed()) expect(TokenKind::Newline);
  }
  Span<Decorator> span = decorators.take(arena_);
  // On a failure inside the decorators, no definition is parsed and a Pass spans what was read.
  if (failed()) return stmt<Pass>(from(start));
  if (at(TokenKind::Def)) return parse_function_def(start, span, false);
  if (at(TokenKind::Class)) return parse_class_def(start, span);
  // After decorators only `def`, `class` or `async def` may follow. A decorated `async` must be a
  // function.
  if (at(TokenKind::Async) && peek().kind == TokenKind::Def) {
    bump(TokenKind::Async);
    return parse_function_def(start, span, true);
  }
  fail_expected(TokenKind::Def);
  return stmt<Pass>(from(start));
}

/// function_def: 'def' NAME [type_params] '(' [params] ')' ['->' expression] ':' block
Stmt* Parser::parse_function_def(uint32_t start, Span<Decorator> decorators, bool is_async) {
  // `start` comes from the caller, so the range includes any decorators and `async`.
  expect(TokenKind::Def);
  Identifier name = expect_identifier();
  Span<TypeParam> type_params = at(TokenKind::LeftBracket) ? parse_type_params() : Span<TypeParam>();
  const uint32_t open = this->start();
  expect(TokenKind::LeftParen);
  const Parameters* parameters = parse_parameters(TokenKind::RightParen, false);
  // parse_parameters gives null for `()` and on failure. An empty Parameters with a zero-width
  // range at the `(` is then made, so every FunctionDef has one. For example, if `(` is at offset
  // 5, the range is {5, 5}.
  if (!parameters) parameters = arena_.make<Parameters>(Parameters{{open, open}, {}, {}, nullptr, {}, nullptr});
  expect(TokenKind::RightParen);
  Expr* returns = eat(TokenKind::Arrow) ? parse_expression() : nullptr;
  Span<Stmt*> body = parse_colon_block();
  return stmt<FunctionDef>(from(start), is_async, name, decorators, type_params, parameters, returns, body);
}

/// class_def: 'class' NAME [type_params] ['(' [arguments] ')'] ':' block
Stmt* Parser::parse_class_def(uint32_t start, Span<Decorator> decorators) {
  expect(TokenKind::Class);
  Identifier name = expect_identifier();
  Span<TypeParam> type_params = at(TokenKind::LeftBracket) ? parse_type_params() : Span<TypeParam>();
  Span<Argument> arguments;
  if (at(TokenKind::LeftParen)) {
    Range range;
    arguments = parse_arguments(TokenKind::RightParen, &range);
    // A base list is no call: `class A(x for x in y):` has no generator argument.
    if (!failed() && arguments.size() == 1 && arguments[0].value->kind == ExprKind::GeneratorExp &&
        arguments[0].value->range.start == range.start) {
      fail(ParseErrorKind::UnparenthesizedGenerator, arguments[0].value->range);
    }
  }
  Span<Stmt*> body = parse_colon_block();
  return stmt<ClassDef>(from(start), name, decorators, type_params, arguments, body);
}

/// ':' block
Span<Stmt*> Parser::parse_colon_block() {
  // If the colon is missing, the block is not parsed and the body is empty.
  if (!expect(TokenKind::Colon)) return {};
  return parse_block();
}

/// else_block: 'else' ':' block (empty when there is no `else`)
Span<Stmt*> Parser::parse_else_block() {
  // Returns an empty body both after a failure and when no `else` follows.
  if (failed() || !eat(TokenKind::Else)) return {};
  return parse_colon_block();
}

/// if_stmt: 'if' named_expression ':' block (elif_stmt | else_block)?
Stmt* Parser::parse_if() {
  const uint32_t start = this->start();
  bump(TokenKind::If);
  Expr* test = parse_named_expression();
  Span<Stmt*> body = parse_colon_block();
  auto clauses = list<ElifElseClause>();
  // Each `elif` becomes a clause with its test. A final `else` becomes a clause with a null test,
  // always placed last.
  while (at(TokenKind::Elif) && !failed()) {
    const uint32_t clause_start = this->start();
    bump(TokenKind::Elif);
    Expr* clause_test = parse_named_expression();
    Span<Stmt*> clause_body = parse_colon_block();
    clauses.push_back(ElifElseClause{from(clause_start), clause_test, clause_body});
  }
  // The `else` is only taken when no earlier failure occurred.
  if (at(TokenKind::Else) && !failed()) {
    const uint32_t clause_start = this->start();
    bump(TokenKind::Else);
    Span<Stmt*> clause_body = parse_colon_block();
    clauses.push_back(ElifElseClause{from(clause_start), nullptr, clause_body});
  }
  return stmt<If>(from(start), test, body, clauses.take(arena_));
}

/// while_stmt: 'while' named_expression ':' block [else_block]
Stmt* Parser::parse_while() {
  const uint32_t start = this->start();
  bump(TokenKind::While);
  Expr* test = parse_named_expression();
  Span<Stmt*> body = parse_colon_block();
  Span<Stmt*> orelse = parse_else_block();
  return stmt<While>(from(start), test, body, orelse);
}

/// for_stmt: ['async'] 'for' star_targets 'in' star_expressions ':' block [else_block]
Stmt* Parser::parse_for(uint32_t start, bool is_async) {
  // `start` comes from the caller, so it covers `async` when present.
  expect(TokenKind::For);
  Expr* target = parse_star_targets();
  expect(TokenKind::In);
  Expr* iter = parse_star_expressions();
  Span<Stmt*> body = parse_colon_block();
  Span<Stmt*> orelse = parse_else_block();
  return stmt<For>(from(start), is_async, target, iter, body, orelse);
}

/// with_item: expression ['as' star_target &(',' | ')' | ':')]
bool Parser::parse_with_items(bool parenthesized, ListBuilder<WithItem>& items) {
  for (;;) {
    if (failed()) return false;
    const uint32_t item_start = this->start();
    Expr* context = parse_expression();
    Expr* vars = nullptr;
    // `with a as b` binds b, checked under the assignment-target rules.
    if (eat(TokenKind::As)) {
      vars = parse_target_item();
      if (failed()) return false;
      if (!check_target(vars, TargetRule::Assign)) return false;
      // The target must be followed by `,`, `:` or, inside parentheses, `)`. Anything else, as in
      // `with a as b c:`, reports an expected colon.
      if (!at(TokenKind::Comma) && !at(TokenKind::Colon) && !(parenthesized && at(TokenKind::RightParen))) {
        fail_expected(TokenKind::Colon);
        return false;
      }
    }
    items.push_back(WithItem{from(item_start), context, vars});
    if (!eat(TokenKind::Comma)) break;
    // Inside parentheses a trailing comma before `)` is allowed: `with (a, b,):`.
    if (parenthesized && at(TokenKind::RightParen)) break;
  }
  return !failed();
}

/// with_stmt: ['async'] 'with' ('(' ','.with_item+ ','? ')' | ','.with_item+) ':' block
Stmt* Parser::parse_with(uint32_t start, bool is_async) {
  expect(TokenKind::With);
  auto items = list<WithItem>();
  bool done = false;
  if (at(TokenKind::LeftParen)) {
    // The parenthesised item list is tried first, as CPython does: `with (a, b):` has two
    // items, `with (a, b) as c:` one tuple.
    Snapshot saved = snapshot();
    bump(TokenKind::LeftParen);
    // The parenthesised reading counts only if `)` is directly followed by `:`. `with (a, b) as
    // c:` fails that test at `as`, so the cursor and items are reset and the whole line is parsed
    // again as unparenthesised items.
    if (parse_with_items(true, items) && eat(TokenKind::RightParen) && at(TokenKind::Colon)) {
      done = true;
    } else {
      restore(saved);
      items.clear();
    }
  }
  if (!done) parse_with_items(false, items);
  Span<Stmt*> body = parse_colon_block();
  return stmt<With>(from(start), is_async, items.take(arena_), body);
}

/// try_stmt: 'try' ':' block (finally_block | except_block+ [else_block] [finally_block]
///           | except_star_block+ [else_block] [finally_block])
Stmt* Parser::parse_try() {
  const uint32_t start = this->start();
  bump(TokenKind::Try);
  Span<Stmt*> body = parse_colon_block();
  auto handlers = list<ExceptHandler>();
  // Every handler must be of the same kind: after one `except*`, a plain `except` fails, and the
  // other way round.
  bool any_star = false, any_plain = false;
  while (at(TokenKind::Except) && !failed()) {
    const uint32_t handler_start = this->start();
    bump(TokenKind::Except);
    const bool star = eat(TokenKind::Star);
    if ((star && any_plain) || (!star && any_star)) {
      // The error spans from the `except` keyword to the current token.
      fail(ParseErrorKind::MixedExceptStar, {handler_start, tok().start});
      break;
    }
    (star ? any_star : any_plain) = true;
    Expr* type = nullptr;
    Identifier name{};
    // A plain `except:` may omit the type, but `except*` always parses one, so `except*:` fails in
    // parse_expression.
    if (!at(TokenKind::Colon) || star) {
      const uint32_t type_start = this->start();
      type = parse_expression();
      if (at(TokenKind::Comma)) {
        // `except A, B:` (3.14): an unparenthesised tuple of types, without `as`.
        Span<Expr*> elts = comma_separated(
            type, [](TokenKind k) { return k == TokenKind::Colon; }, [this] { return parse_expression(); });
        // The types form a Tuple whose flag is false because it has no parentheses, e.g. `except
        // A, B:`.
        type = expr<Tuple>(from(type_start), elts, false);
        // The unparenthesised tuple form takes no `as`: `except A, B as e:` fails.
        if (at(TokenKind::As)) {
          fail_at_token(ParseErrorKind::UnexpectedToken);
          break;
        }
      }
      if (eat(TokenKind::As)) name = expect_identifier();
    }
    Span<Stmt*> handler_body = parse_colon_block();
    handlers.push_back(ExceptHandler{from(handler_start), type, name, handler_body});
  }
  Span<Stmt*> orelse, finalbody;
  // `else` is only read after at least one handler. With no handlers it is left unread, and
  // without `finally` MissingExceptOrFinally is reported.
  if (!failed() && !handlers.empty() && eat(TokenKind::Else)) {
    expect(TokenKind::Colon);
    orelse = parse_block();
  }
  if (!failed() && eat(TokenKind::Finally)) {
    expect(TokenKind::Colon);
    finalbody = parse_block();
  } else if (!failed() && handlers.empty()) {
    fail_at_token(ParseErrorKind::MissingExceptOrFinally);
  }
  // any_star marks the whole statement as a `try`/`except*`.
  return stmt<Try>(from(start), body, handlers.take(arena_), orelse, finalbody, any_star);
}

/// match_stmt: "match" subject_expr ':' NEWLINE INDENT case_block+ DEDENT
/// Returns null (with the cursor restored) when the line is not a match statement.
Stmt* Parser::parse_match_or_expression() {
  const uint32_t start = this->start();
  // The snapshot lets the line be handed back untouched when it turns out not to be a match
  // statement.
  Snapshot saved = snapshot();
  bump(TokenKind::Name);
  Expr* subject = parse_star_named_expressions_tuple();
  // A match statement needs its subject followed by `:` and a newline. `match(a) + 1` parses a
  // subject but has no colon, so the cursor is restored and null is returned for the caller to
  // read an expression.
  if (failed() || !at(TokenKind::Colon) || peek().kind != TokenKind::Newline) {
    restore(saved);
    return nullptr;
  }
  bump(TokenKind::Colon);
  bump(TokenKind::Newline);
  // Past the colon and newline the line is taken as a match statement, so a missing indent is an
  // error rather than a fallback.
  if (!at(TokenKind::Indent)) {
    fail_at_token(ParseErrorKind::ExpectedIndentedBlock);
    return stmt<Pass>(from(start));
  }
  bump(TokenKind::Indent);
  auto cases = list<MatchCase>();
  while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile) && !failed()) {
    const uint32_t case_start = this->start();
    // Each line of the block must start with the soft keyword `case`. Anything else fails as an
    // expected name.
    if (!at_name("case")) {
      fail_expected(TokenKind::Name);
      break;
    }
    bump(TokenKind::Name);
    Pattern* pattern = parse_patterns();
    Expr* guard = eat(TokenKind::If) ? parse_named_expression() : nullptr;
    Span<Stmt*> body = parse_colon_block();
    cases.push_back(MatchCase{from(case_start), pattern, guard, body});
  }
  // The closing Dedent is expected only when the cases parsed without error.
  if (!failed()) expect(TokenKind::Dedent);
  return stmt<Match>(from(start), subject, cases.take(arena_));
}

/// dotted_name: NAME ('.' NAME)*, joined with "." whatever the spacing
Identifier Parser::parse_dotted_name() {
  const uint32_t start = this->start();
  Identifier first = expect_identifier();
  if (!at(TokenKind::Dot)) return first;
  // The name may be returned as a view of the source only if its text lies in the source. A name
  // flagged as non-ASCII counts only when its text still points at the source start, since the
  // identifier may hold different text otherwise.
  bool contiguous = !(tokens_[pos_ - 1].flags & lexer::kNameNonAscii) || first.id.data() == text_.data() + start;
  std::string joined(first.id);
  while (at(TokenKind::Dot) && !failed()) {
    // Spacing before a dot, as in `a .b`, means the joined text differs from the source.
    if (tok().start != last_end_) contiguous = false;
    bump(TokenKind::Dot);
    // Spacing after a dot, as in `a. b`, has the same effect.
    if (at(TokenKind::Name) && tok().start != last_end_) contiguous = false;
    Identifier part = expect_identifier();
    // A part whose text is not taken from the source also forces a copy.
    if (part.id.data() != text_.data() + part.range.start) contiguous = false;
    joined += '.';
    joined += part.id;
  }
  Range range = from(start);
  // `a.b` is returned as a view of the source. `a . b` is copied into the arena as "a.b".
  std::string_view id = contiguous ? text_.substr(range.start, range.end - range.start) : arena_.copy(joined);
  return Identifier{id, range};
}

/// import_name: 'import' dotted_as_names
Stmt* Parser::parse_import() {
  const uint32_t start = this->start();
  bump(TokenKind::Import);
  auto names = list<Alias>();
  // Reads `a.b as c` aliases separated by commas, stopping at the first failure.
  do {
    const uint32_t alias_start = this->start();
    Identifier name = parse_dotted_name();
    Identifier asname{};
    if (eat(TokenKind::As)) asname = expect_identifier();
    names.push_back(Alias{from(alias_start), name, asname});
  } while (!failed() && eat(TokenKind::Comma));
  return stmt<Import>(from(start), names.take(arena_));
}

/// import_from: 'from' ('.' | '...')* dotted_name 'import' import_from_targets
///            | 'from' ('.' | '...')+ 'import' import_from_targets
Stmt* Parser::parse_from_import() {
  const uint32_t start = this->start();
  bump(TokenKind::From);
  uint32_t level = 0;
  while (at(TokenKind::Dot) || at(TokenKind::Ellipsis)) level += at(TokenKind::Dot) ? 1 : 3, bump_any();
  Identifier module{};
  // The module name is skipped only when dots are followed directly by `import`, as in `from .
  // import x`. With level 0, `from import x` still tries a dotted name, which fails.
  if (!at(TokenKind::Import) || level == 0) module = parse_dotted_name();
  expect(TokenKind::Import);
  auto names = list<Alias>();
  if (at(TokenKind::Star)) {
    const Token& star = bump(TokenKind::Star);
    // A star import is stored as one alias named "*", with no `as` name.
    names.push_back(Alias{star.range(), Identifier{"*", star.range()}, Identifier{}});
  } else {
    const bool parenthesized = eat(TokenKind::LeftParen);
    do {
      // A trailing comma is accepted before the closing parenthesis: `from a import (b,)`.
      if (parenthesized && at(TokenKind::RightParen)) break;
      // Without parentheses a trailing comma, as in `from a import b,`, fails. The error covers
      // the comma just consumed.
      if (!parenthesized && !names.empty() && (at(TokenKind::Newline) || at(TokenKind::Semicolon))) {
        fail(ParseErrorKind::TrailingCommaInImport, tokens_[pos_ - 1].range());
        break;
      }
      const uint32_t alias_start = this->start();
      Identifier name = expect_identifier();
      Identifier asname{};
      if (eat(TokenKind::As)) asname = expect_identifier();
      names.push_back(Alias{from(alias_start), name, asname});
    } while (!failed() && eat(TokenKind::Comma));
    if (parenthesized) {
      // An empty list, as in `from a import ()`, fails before the `)` is expected.
      if (names.empty() && !failed()) fail_at_token(ParseErrorKind::UnexpectedToken);
      expect(TokenKind::RightParen);
    }
  }
  return stmt<ImportFrom>(from(start), module, level, names.take(arena_));
}

/// global_stmt: 'global' ','.NAME+ ; nonlocal_stmt alike
Stmt* Parser::parse_global(bool nonlocal) {
  const uint32_t start = this->start();
  bump(nonlocal ? TokenKind::Nonlocal : TokenKind::Global);
  auto names = list<Identifier>();
  // At least one name is always required. Names are read until a comma is missing or a failure
  // occurs.
  do names.push_back(expect_identifier());
  while (!failed() && eat(TokenKind::Comma));
  Span<Identifier> span = names.take(arena_);
  if (nonlocal) return stmt<Nonlocal>(from(start), span);
  return stmt<Global>(from(start), span);
}

/// type_alias: "type" NAME [type_params] '=' expression
Stmt* Parser::parse_type_alias() {
  const uint32_t start = this->start();
  // The soft keyword `type` is consumed first, then the alias name, which becomes a Name target
  // with Store context.
  bump(TokenKind::Name);
  const Token& name_token = bump(TokenKind::Name);
  Identifier name = identifier(name_token);
  Expr* target = expr<Name>(name.range, name.id);
  target->ctx = ExprContext::Store;
  Span<TypeParam> type_params = at(TokenKind::LeftBracket) ? parse_type_params() : Span<TypeParam>();
  expect(TokenKind::Equal);
  Expr* value = parse_expression();
  return stmt<TypeAlias>(from(start), target, type_params, value);
}

/// type_params: '[' ','.type_param+ [','] ']'
Span<TypeParam> Parser::parse_type_params() {
  bump(TokenKind::LeftBracket);
  auto params = list<TypeParam>();
  while (!at(TokenKind::RightBracket) && !failed()) {
    const uint32_t param_start = this->start();
    // A `*` prefix makes a TypeVarTuple and `**` a ParamSpec. No prefix is a TypeVar.
    TypeParamKind kind = TypeParamKind::TypeVar;
    if (eat(TokenKind::Star)) kind = TypeParamKind::TypeVarTuple;
    else if (eat(TokenKind::DoubleStar)) kind = TypeParamKind::ParamSpec;
    Identifier name = expect_identifier();
    Expr* bound = nullptr;
    Expr* default_value = nullptr;
    if (at(TokenKind::Colon)) {
      // Only a TypeVar takes a bound: `*Ts: int` fails.
      if (kind != TypeParamKind::TypeVar) {
        fail_at_token(ParseErrorKind::UnexpectedToken);
        break;
      }
      bump(TokenKind::Colon);
      bound = parse_expression();
    }
    // A TypeVarTuple default is read as a star expression, as in `*Ts = *tuple[int]`.
    if (eat(TokenKind::Equal)) default_value = kind == TypeParamKind::TypeVarTuple ? parse_star_expression() : parse_expression();
    params.push_back(TypeParam{from(param_start), kind, name, bound, default_value});
    if (!eat(TokenKind::Comma)) break;
  }
  // Empty brackets `[]` report ExpectedExpression.
  if (params.empty() && !failed()) fail_at_token(ParseErrorKind::ExpectedExpression);
  expect(TokenKind::RightBracket);
  return params.take(arena_);
}

/// parameters / lambda_parameters, up to (not including) `closer`. Null when there are none.
const Parameters* Parser::parse_parameters(TokenKind closer, bool lambda) {
  const uint32_t start = this->start();
  // One list in source order: [0, slash) positional-only, [slash, star) ordinary, [star, end)
  // keyword-only.
  auto params = list<Parameter>();
  // slash 0 means no positional-only parameters. star stays SIZE_MAX until a `*` is seen.
  size_t slash = 0, star = SIZE_MAX;
  Parameter* vararg = nullptr;
  Parameter* kwarg = nullptr;
  bool seen_default = false, seen_star = false, seen_slash = false;
  bool bare_star = false;
  uint32_t bare_star_offset = 0;
  while (!at(closer) && !failed()) {
    const uint32_t param_start = this->start();
    // Nothing may follow `**kwargs`.
    if (kwarg) {
      fail_at_token(ParseErrorKind::InvalidParameterList);
      break;
    }
    if (at(TokenKind::Slash)) {
      // `/` fails when repeated, when it comes after `*`, or when it is first.
      if (seen_slash || seen_star || params.empty()) {
        fail_at_token(ParseErrorKind::InvalidParameterList);
        break;
      }
      bump(TokenKind::Slash);
      seen_slash = true;
      // slash counts the parameters before it: `def f(a, b, /, c)` gives slash 2.
      slash = params.size();
      if (!eat(TokenKind::Comma)) break;
      continue;
    }
    if (at(TokenKind::Star)) {
      if (seen_star) {
        fail_at_token(ParseErrorKind::InvalidParameterList);
        break;
      }
      bump(TokenKind::Star);
      seen_star = true;
      star = params.size();
      // A `*` directly followed by `,` or the closer has no name. `*)` fails at once, and `*,
      // **kw` or `*,)` fail after the comma.
      if (at(TokenKind::Comma) || at(closer)) {
        bare_star = true;
        bare_star_offset = param_start;
        if (at(closer)) {
          fail(ParseErrorKind::InvalidParameterList, {param_start, param_start + 1});
          break;
        }
        bump(TokenKind::Comma);
        if (at(TokenKind::DoubleStar) || at(closer)) {
          fail(ParseErrorKind::InvalidParameterList, {param_start, param_start + 1});
          break;
        }
        continue;
      }
      Identifier name = expect_identifier();
      Expr* annotation = nullptr;
      // A `*args` annotation may itself be starred, as in `*args: *Ts`. Lambdas take no
      // annotations.
      if (!lambda && eat(TokenKind::Colon)) annotation = at(TokenKind::Star) ? parse_star_expression() : parse_expression();
      // Neither `*args` nor `**kwargs` may take a default.
      if (at(TokenKind::Equal)) {
        fail_at_token(ParseErrorKind::InvalidParameterList);
        break;
      }
      vararg = arena_.make<Parameter>(Parameter{from(param_start), name, annotation, nullptr});
      if (!eat(TokenKind::Comma)) break;
      continue;
    }
    if (at(TokenKind::DoubleStar)) {
      bump(TokenKind::DoubleStar);
      Identifier name = expect_identifier();
      Expr* annotation = nullptr;
      if (!lambda && eat(TokenKind::Colon)) annotation = parse_expression();
      if (at(TokenKind::Equal)) {
        fail_at_token(ParseErrorKind::InvalidParameterList);
        break;
      }
      kwarg = arena_.make<Parameter>(Parameter{from(param_start), name, annotation, nullptr});
      if (!eat(TokenKind::Comma)) break;
      continue;
    }
    Identifier name = expect_identifier();
    if (failed()) break;
    Expr* annotation = nullptr;
    if (!lambda && eat(TokenKind::Colon)) annotation = parse_expression();
    Expr* default_value = nullptr;
    if (eat(TokenKind::Equal)) {
      default_value = parse_expression();
      // The rule that a default forbids later plain parameters holds only before `*`. `def f(a=1,
      // b)` fails, but `def f(a=1, *, b)` is accepted.
      if (!seen_star) seen_default = true;
    } else if (seen_default && !seen_star) {
      fail(ParseErrorKind::NonDefaultParameterAfterDefault, from(param_start));
      break;
    }
    params.push_back(Parameter{from(param_start), name, annotation, default_value});
    if (!eat(TokenKind::Comma)) break;
  }
  (void)bare_star_offset;
  if (failed()) return nullptr;
  // With no `*`, every parameter after the slash is ordinary and the keyword-only part is empty.
  if (star == SIZE_MAX) star = params.size();
  // A bare `*` must be followed by at least one named parameter. star equal to the list size means
  // none came after it.
  if (bare_star && star == params.size()) {
    fail(ParseErrorKind::InvalidParameterList, {bare_star_offset, bare_star_offset + 1});
    return nullptr;
  }
  // Null when no parameter of any kind was read, e.g. `()`.
  if (params.empty() && !vararg && !kwarg) return nullptr;
  // The list is cut at slash and star. `def f(a, /, b, *, c)` has slash 1, star 2 and size 3,
  // giving [a], [b] and [c].
  return arena_.make<Parameters>(Parameters{from(start), params.take_range(arena_, 0, slash),
                                            params.take_range(arena_, slash, star), vararg,
                                            params.take_range(arena_, star, params.size()), kwarg});
}

}  // namespace pysyntax::parser
