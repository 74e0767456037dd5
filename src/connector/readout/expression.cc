/*
 * Turns the text of a counter expression into a postfix program plus the objects and tables it
 * refers to. The text is cut into tokens, with a braced or bracketed reference kept whole; the
 * parser then descends by precedence and emits an operator after its operands, the order in which
 * a stack can run them. References are stored per occurrence and found by the index in their step,
 * while object and table ids are also collected without repeats. Parsing stops at the first error.
 * Tokens are views into the caller's text, which must outlive the parse.
 */
#include "connector/readout/expression.h"

#include <fmt/format.h>

#include <charconv>
#include <unordered_set>
#include <utility>

#include "connector/snmpcollector/tables/table_patterns.h"
#include "utils/builtin_pattern.h"

namespace tallyjet::readout {

namespace {

using Step = Expression::Step;

// The inside of an object reference, exactly: an optional conversion name
// with its parenthesis, the identifier, an optional `,";"` argument, the
// closing parenthesis, the default. (The collector's object pattern
// recognises the same texts but its repeated group loses the conversion name
// when a space stands before "(", and reads "{float(1.3)}" as conversion "1".)
const RE2& ObjectReferenceParts() {
  // The closing parenthesis is optional and has a group of its own, so "{1.3)}" and "{float(1.3}"
  // match here and ParseObjectAt can say what is wrong with them. The identifier group is loose
  // for the same reason: "1..3" passes and is refused later with its text quoted.
  static const RE2& re = CompileBuiltinPattern(
      R"re(\{\s*(?:(\w+)\s*\(\s*)?([\d.]+)\s*(,\s*";"\s*)?(\))?\s*(?:\|\s*(-?\d+)\s*)?\})re");
  return re;
}

// A leading dot is optional and single dots separate the numbers: "1.3" and ".1.3" match, "1..3"
// and "1." do not.
const RE2& DottedIdentifier() {
  static const RE2& re = CompileBuiltinPattern(R"re(\.?\d+(?:\.\d+)*)re");
  return re;
}

const RE2& ColumnName() {
  static const RE2& re = CompileBuiltinPattern(R"re([\w-]+)re");
  return re;
}

// Does not depend on the locale, and takes bytes above 0x7f, which may be negative as a char and
// which std::isspace must not be given in that form.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// The result is a view into the same text; ParseObjectReference relies on this to work out how
// much was cut from the front.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal integer with an optional minus sign, within int64.
std::optional<int64_t> ParseInteger(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that does not fit without calling it an error, so the
  // end is compared too; otherwise "12x" would give 12. An empty text and a number past int64 set
  // the error code.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Offsets count from 0 inside the parser and from 1 in messages, so offset 0 reads "at 1".
std::string At(std::string_view what, size_t pos) {
  return fmt::format("{} at {}", what, pos + 1);
}

// One token of the expression text. Operands in braces and brackets are one
// token each; their insides are parsed when the parser reaches them.
struct Token {
  enum class Kind {
    kEnd,
    kNumber,
    kObject,
    kTable,
    kPlus,
    kMinus,
    kStar,
    kSlash,
    kLess,
    kGreater,
    kOpen,
    kClose,
  };
  Kind kind = Kind::kEnd;
  size_t pos = 0;
  // Points into the expression text and owns nothing.
  std::string_view text;
};

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Token::Kind::kEnd:
      return "end of expression";
    case Token::Kind::kNumber:
      return fmt::format("number '{}'", t.text);
    case Token::Kind::kObject:
      return "object reference";
    case Token::Kind::kTable:
      return "table reference";
    default:
      return fmt::format("'{}'", t.text);
  }
}

// The end of a bracketed operand that opens at `open`: the matching `close`,
// with nested pairs counted and a backslash escaping the next character.
// npos when it is not closed.
size_t FindClosing(std::string_view text, size_t open, char opener,
                   char closer) {
  // Counting is needed because a pattern may hold brackets: in "[T/A=matches([0-9]+)/V]" the depth
  // goes 1, 2, 1, 0, and the last bracket is the end. A backslash as the last character moves past
  // the text and leaves the operand unclosed.
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == opener) {
      ++depth;
    } else if (text[i] == closer && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

Result<std::vector<Token>> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) break;
    const size_t start = i;
    const char c = text[i];
    Token::Kind kind;
    // A number token is digits alone. A minus outside a reference is a token of its own, and the
    // parser decides whether it subtracts or negates. Whether the number fits int64 is tested in
    // Primary.
    if (c >= '0' && c <= '9') {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      tokens.push_back(
          {Token::Kind::kNumber, start, text.substr(start, i - start)});
      continue;
    }
    if (c == '{') {
      // An object reference holds no braces of its own.
      const size_t close = text.find('}', i);
      if (close == std::string_view::npos)
        return Error(At("unterminated object reference", start));
      i = close + 1;
      tokens.push_back(
          {Token::Kind::kObject, start, text.substr(start, i - start)});
      continue;
    }
    if (c == '[') {
      // A plain search for "]" would stop inside a pattern such as [0-9], so nested pairs are
      // counted here, unlike for braces.
      const size_t close = FindClosing(text, i, '[', ']');
      if (close == std::string_view::npos)
        return Error(At("unterminated table reference", start));
      i = close + 1;
      tokens.push_back(
          {Token::Kind::kTable, start, text.substr(start, i - start)});
      continue;
    }
    switch (c) {
      case '+':
        kind = Token::Kind::kPlus;
        break;
      case '-':
        kind = Token::Kind::kMinus;
        break;
      case '*':
        kind = Token::Kind::kStar;
        break;
      case '/':
        kind = Token::Kind::kSlash;
        break;
      case '<':
        kind = Token::Kind::kLess;
        break;
      case '>':
        kind = Token::Kind::kGreater;
        break;
      case '(':
        kind = Token::Kind::kOpen;
        break;
      case ')':
        kind = Token::Kind::kClose;
        break;
      default:
        // Printable ASCII is quoted as it is; other bytes are shown in hexadecimal, so a control
        // character or a piece of a multi-byte character does not end up in the message.
        if (c >= ' ' && c <= '~')
          return Error(At(fmt::format("unexpected '{}'", c), start));
        return Error(At(fmt::format("unexpected byte 0x{:02x}",
                                    static_cast<unsigned char>(c)),
                        start));
    }
    ++i;
    tokens.push_back({kind, start, text.substr(start, 1)});
  }
  // The end token lets the parser look ahead without testing for the end of the list. Its offset
  // is the text's length, so "2 +" reports an unexpected end at 4.
  tokens.push_back({Token::Kind::kEnd, text.size(), {}});
  return tokens;
}

// `pos` is where the reference starts in the whole expression.
Result<ObjectReference> ParseObjectAt(std::string_view text, size_t pos) {
  std::string conv, oid, arg, close, fallback;
  // An optional group that took no part leaves its string empty; the checks below read an empty
  // string as "not written".
  if (!RE2::FullMatch(text, ObjectReferenceParts(), &conv, &oid, &arg, &close,
                      &fallback)) {
    return Error(At("malformed object reference", pos));
  }
  ObjectReference ref;
  // A conversion name and the closing parenthesis must come together: the pattern ties the opening
  // one to the name but leaves the closing one free.
  if (conv.empty()) {
    if (!close.empty())
      return Error(At("unexpected ')' in object reference", pos));
  } else {
    if (conv == "float") {
      ref.conversion = Conversion::kFloat;
    } else if (conv == "string") {
      ref.conversion = Conversion::kString;
    } else if (conv == "split") {
      ref.conversion = Conversion::kSplit;
    } else {
      return Error(At(fmt::format("unknown conversion '{}'", conv), pos));
    }
    if (close.empty())
      return Error(At(fmt::format("missing ')' after {}(", conv), pos));
  }
  // The argument and the conversion 'split' go together; either one without the other is refused.
  if (ref.conversion == Conversion::kSplit && arg.empty())
    return Error(At(R"(conversion 'split' needs the argument ";")", pos));
  if (ref.conversion != Conversion::kSplit && !arg.empty())
    return Error(At("unexpected argument in object reference", pos));
  // "1.3" and ".1.3" become the same identifier, so they are one entry in the list of objects and
  // one key in the lookup.
  std::optional<std::string> dotted = NormalizeOid(oid);
  if (!dotted)
    return Error(At(fmt::format("malformed object identifier '{}'", oid), pos));
  ref.oid = std::move(*dotted);
  if (!fallback.empty()) {
    // The pattern let through digits with an optional minus, so this fails only when the number
    // does not fit int64.
    ref.fallback = ParseInteger(fallback);
    if (!ref.fallback)
      return Error(At(fmt::format("default '{}' out of range", fallback), pos));
  }
  return ref;
}

// The end of "matches(...)" whose "(" is at `open`: its ")", with escapes
// and character classes skipped. npos when it is not closed.
size_t FindPatternEnd(std::string_view s, size_t open) {
  // The parenthesis at `open` raises the depth to 1. In "matches((a|b)[)])" the group goes to 2
  // and back, the parenthesis inside the class is not counted, and the last one brings the depth
  // to 0.
  int depth = 0;
  bool in_class = false;
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Removes the backslash from "\/" and leaves other backslashes in place, also one at the end:
// "E-mail\/FTP" becomes "E-mail/FTP". It serves literal values; patterns keep their escapes for
// RE2.
std::string UnescapeSlashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '/') ++i;
    out.push_back(s[i]);
  }
  return out;
}

// Splits a row selector into its conditions. `pos` is where the table
// reference starts, for the error texts.
Result<std::vector<RowCondition>> ParseSelector(std::string_view selector,
                                                size_t pos) {
  constexpr std::string_view kMatches = "matches(";
  std::vector<RowCondition> out;
  std::string_view rest = selector;
  while (true) {
    const size_t eq = rest.find('=');
    const size_t comma = rest.find(',');
    // A comma before the next "=" ends a condition that has none: "A,B=1" is reported for 'A',
    // rather than read as a column named "A,B".
    if (eq == std::string_view::npos ||
        (comma != std::string_view::npos && comma < eq)) {
      return Error(At(
          fmt::format("condition '{}' has no '='", Trim(rest.substr(0, comma))),
          pos));
    }
    RowCondition cond;
    cond.column = std::string(Trim(rest.substr(0, eq)));
    if (!RE2::FullMatch(cond.column, ColumnName()))
      return Error(
          At(fmt::format("malformed column name '{}'", cond.column), pos));
    rest = rest.substr(eq + 1);
    while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);

    std::string_view value;
    // A pattern may hold commas and "=", so its end is found by its parentheses and not by the
    // next comma. Spaces before it are gone by now, or the prefix would not be recognised.
    if (rest.substr(0, kMatches.size()) == kMatches) {
      // The prefix ends in "(", so its last index is where the counting starts.
      const size_t end = FindPatternEnd(rest, kMatches.size() - 1);
      if (end == std::string_view::npos)
        return Error(At("missing ')' after matches(", pos));
      const std::string pattern(
          rest.substr(kMatches.size(), end - kMatches.size()));
      RE2::Options options;
      // RE2 logs patterns that do not compile unless told otherwise; the caller gets that error in
      // the result.
      options.set_log_errors(false);
      // An RE2 object cannot be copied, so the condition holds it through a shared pointer.
      // Compiling here means that a bad pattern fails the parse and that matching rows does not
      // compile it again.
      auto re = std::make_shared<const RE2>(pattern, options);
      if (!re->ok()) {
        return Error(
            At(fmt::format("regular expression '{}' does not compile", pattern),
               pos) +
            ": " + re->error());
      }
      cond.kind = RowCondition::Kind::kMatches;
      cond.value = pattern;
      cond.regexp = std::move(re);
      rest = rest.substr(end + 1);
      while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
      if (!rest.empty() && rest.front() != ',')
        return Error(
            At(fmt::format("unexpected '{}' after matches(...)", rest.front()),
               pos));
    } else {
      // A literal runs to the next comma, or to the end when there is none, and so cannot contain
      // one.
      value = Trim(rest.substr(0, rest.find(',')));
      if (value.empty())
        return Error(
            At(fmt::format("condition '{}=' has no value", cond.column), pos));
      // Only a lone "*" is the wildcard; a value such as "1*" is compared as text.
      if (value == "*") {
        cond.kind = RowCondition::Kind::kAny;
      } else {
        cond.kind = RowCondition::Kind::kEquals;
        cond.value = UnescapeSlashes(value);
      }
      // Without a comma find gives npos, which substr would answer with an exception; the minimum
      // turns it into an empty rest, which ends the loop.
      rest = rest.substr(std::min(rest.size(), rest.find(',')));
    }
    out.push_back(std::move(cond));
    if (rest.empty()) return out;
    // After a trailing comma the rest is empty, and the next round refuses it as a condition
    // without "=".
    rest.remove_prefix(1);  // the comma
  }
}

// Needs the brackets at both ends, as the tokenizer delivers them; a shorter text would break the
// length computed for the inside.
Result<TableReference> ParseTableAt(std::string_view text, size_t pos) {
  // `text` is "[...]"; the pattern takes what stands between the brackets.
  const std::string_view inside = text.substr(1, text.size() - 2);
  std::string table, selector, column, separator, fallback, bar;
  if (!RE2::FullMatch(inside, snmpcollector::tables::TableReference(), &table,
                      &selector, &column, &separator, &fallback, &bar)) {
    return Error(At("malformed table reference", pos));
  }
  TableReference ref;
  // Kept whole, brackets and default included, because Evaluate quotes it when the sum overflows.
  ref.text = std::string(text);
  ref.table = std::string(Trim(table));
  if (ref.table.empty())
    return Error(At("table reference without a table id", pos));
  if (!RE2::FullMatch(column, ColumnName()))
    return Error(At(fmt::format("malformed column name '{}'", column), pos));
  ref.column = column;
  if (!bar.empty())
    return Error(At("unexpected '|' at the end of table reference", pos));
  if (separator.empty() && !fallback.empty())
    return Error(At(fmt::format("expected '|' before '{}'", fallback), pos));
  // A separator promises a default, so nothing after it is an error and not a reference without
  // one. ParseInteger then refuses both text that is no integer and numbers past int64.
  if (!separator.empty()) {
    if (fallback.empty()) return Error(At("missing default after '|'", pos));
    ref.fallback = ParseInteger(fallback);
    if (!ref.fallback)
      return Error(
          At(fmt::format("default '{}' is not an integer", fallback), pos));
  }
  // The trimmed selector is kept beside its parsed conditions; Evaluate quotes it when no row
  // matches or no number is found.
  ref.selector = std::string(Trim(selector));
  Result<std::vector<RowCondition>> conds = ParseSelector(ref.selector, pos);
  if (!conds.ok()) return conds.error();
  ref.conditions = std::move(conds).value();
  return ref;
}

}  // namespace

// Recursive descent over the tokens, writing the postfix program as it goes.
// Only parentheses and unary minus recurse, so the depth bound also bounds
// the stack; chains of binary operators are loops.
class ExpressionParser {
 public:
  ExpressionParser(std::string_view text, std::vector<Token> tokens)
      : tokens_(std::move(tokens)) {
    // The expression gets a copy of the text, as the view may end with the caller's string.
    out_.text_ = std::string(text);
  }

  // Good for one call, since the finished expression is moved out.
  Result<Expression> Parse() {
    if (Result<void> r = Comparison(0); !r.ok()) return r.error();
    // Comparison stops at the first token it cannot use, so "1 2" or "1)" would otherwise pass
    // with the tail ignored.
    if (Peek().kind != Token::Kind::kEnd) return Unexpected(Peek());
    return std::move(out_);
  }

 private:
  const Token& Peek() const { return tokens_[next_]; }
  // The end token is taken only on paths that return an error at once, so the index is not used
  // beyond the list.
  const Token& Take() { return tokens_[next_++]; }

  static Error Unexpected(const Token& t) {
    return Error(At("unexpected " + Describe(t), t.pos));
  }

  // A step uses the literal or the index according to its kind; operators use neither and leave
  // both 0.
  void Emit(Step::Kind kind, int64_t literal = 0, size_t index = 0) {
    out_.steps_.push_back(Step{kind, literal, index});
  }

  // The loosest level. Looping rather than recursing groups from the left: "1 < 2 < 3" emits 1, 2,
  // less, 3, less.
  Result<void> Comparison(int depth) {
    if (Result<void> r = Sum(depth); !r.ok()) return r;
    while (Peek().kind == Token::Kind::kLess ||
           Peek().kind == Token::Kind::kGreater) {
      // Remembered here because the operator is emitted after its right side has been parsed. Sum
      // and Product do the same.
      const bool less = Take().kind == Token::Kind::kLess;
      if (Result<void> r = Sum(depth); !r.ok()) return r;
      Emit(less ? Step::Kind::kLess : Step::Kind::kGreater);
    }
    return {};
  }

  // "10 - 4 - 3" emits 10, 4, subtract, 3, subtract, which gives 3.
  Result<void> Sum(int depth) {
    if (Result<void> r = Product(depth); !r.ok()) return r;
    while (Peek().kind == Token::Kind::kPlus ||
           Peek().kind == Token::Kind::kMinus) {
      const bool plus = Take().kind == Token::Kind::kPlus;
      if (Result<void> r = Product(depth); !r.ok()) return r;
      Emit(plus ? Step::Kind::kAdd : Step::Kind::kSubtract);
    }
    return {};
  }

  // Parses both sides completely before Sum sees them, so "2 + 3 * 4" multiplies first.
  Result<void> Product(int depth) {
    if (Result<void> r = Unary(depth); !r.ok()) return r;
    while (Peek().kind == Token::Kind::kStar ||
           Peek().kind == Token::Kind::kSlash) {
      const bool times = Take().kind == Token::Kind::kStar;
      if (Result<void> r = Unary(depth); !r.ok()) return r;
      Emit(times ? Step::Kind::kMultiply : Step::Kind::kDivide);
    }
    return {};
  }

  // Binds tighter than "*" and "/": "-5 / 2" emits 5, negate, 2, divide. The number is parsed
  // without its sign, so -9223372036854775808 is out of range.
  Result<void> Unary(int depth) {
    if (Peek().kind != Token::Kind::kMinus) return Primary(depth);
    const Token& minus = Take();
    // Tested before the recursion, so a long run of minus signs ends in an error instead of
    // exhausting the stack.
    if (depth >= kMaxNestingDepth) return DeepError(minus.pos);
    if (Result<void> r = Unary(depth + 1); !r.ok()) return r;
    Emit(Step::Kind::kNegate);
    return {};
  }

  Result<void> Primary(int depth) {
    const Token& t = Take();
    switch (t.kind) {
      case Token::Kind::kNumber: {
        std::optional<int64_t> v = ParseInteger(t.text);
        if (!v)
          return Error(
              At(fmt::format("number '{}' out of range", t.text), t.pos));
        Emit(Step::Kind::kLiteral, *v);
        return {};
      }
      case Token::Kind::kObject: {
        Result<ObjectReference> ref = ParseObjectAt(t.text, t.pos);
        if (!ref.ok()) return ref.error();
        // ParseObjectAt accepts these conversions because ParseObjectReference shares it; inside
        // an expression an operand has to be a number.
        if (ref->conversion == Conversion::kString ||
            ref->conversion == Conversion::kSplit) {
          return Error(
              At("a text conversion cannot stand in arithmetic", t.pos));
        }
        // The set tells whether the identifier is new and the list keeps the order of first
        // appearance. This must precede the move below, which empties the reference.
        if (seen_oids_.insert(ref->oid).second)
          out_.object_ids_.push_back(ref->oid);
        // Repeated objects are stored again, because two references to one object may differ in
        // conversion or default.
        out_.objects_.push_back(std::move(ref).value());
        Emit(Step::Kind::kObject, 0, out_.objects_.size() - 1);
        return {};
      }
      case Token::Kind::kTable: {
        Result<TableReference> ref = ParseTableAt(t.text, t.pos);
        if (!ref.ok()) return ref.error();
        // As for objects: a table used twice is listed once, while both references are kept with
        // their own selectors.
        if (seen_tables_.insert(ref->table).second)
          out_.table_ids_.push_back(ref->table);
        out_.tables_.push_back(std::move(ref).value());
        Emit(Step::Kind::kTable, 0, out_.tables_.size() - 1);
        return {};
      }
      case Token::Kind::kOpen: {
        if (depth >= kMaxNestingDepth) return DeepError(t.pos);
        // Starts again at the loosest level, so a comparison may stand in parentheses. The two
        // depths count together: a minus before a parenthesis uses one level each.
        if (Result<void> r = Comparison(depth + 1); !r.ok()) return r;
        const Token& close = Take();
        if (close.kind == Token::Kind::kClose) return {};
        // Names both places: "(1" gives "missing ')' at 3 for '(' at 1".
        if (close.kind == Token::Kind::kEnd)
          return Error(fmt::format("missing ')' at {} for '(' at {}",
                                   close.pos + 1, t.pos + 1));
        return Unexpected(close);
      }
      default:
        return Unexpected(t);
    }
  }

  static Error DeepError(size_t pos) {
    return Error(
        At(fmt::format("expression nested deeper than {}", kMaxNestingDepth),
           pos));
  }

  std::vector<Token> tokens_;
  size_t next_ = 0;
  Expression out_;
  std::unordered_set<std::string> seen_oids_;
  std::unordered_set<std::string> seen_tables_;
};

Result<Expression> ParseExpression(std::string_view text) {
  // Tested before tokenizing, so an overlong text costs no further work.
  if (text.size() > kMaxExpressionLength) {
    return Error(fmt::format("expression longer than {} characters",
                             kMaxExpressionLength));
  }
  // A blank text would otherwise be reported as an unexpected end of expression.
  if (Trim(text).empty()) return Error("empty expression");
  Result<std::vector<Token>> tokens = Tokenize(text);
  if (!tokens.ok()) return tokens.error();
  return ExpressionParser(text, std::move(tokens).value()).Parse();
}

std::optional<std::string> NormalizeOid(std::string_view text) {
  if (!RE2::FullMatch(text, DottedIdentifier())) return std::nullopt;
  // Looking at the first character is allowed because the pattern needs at least one digit.
  return text.front() == '.' ? std::string(text) : "." + std::string(text);
}

// Reads a single reference outside an expression, with the text conversions allowed.
Result<ObjectReference> ParseObjectReference(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  // The offset of the trimmed text in the original, so positions count the leading spaces: a fault
  // in "  {x}" is reported at 3.
  const size_t pos = trimmed.empty() ? 0 : trimmed.data() - text.data();
  if (trimmed.size() > kMaxExpressionLength) {
    return Error(fmt::format("object reference longer than {} characters",
                             kMaxExpressionLength));
  }
  return ParseObjectAt(trimmed, pos);
}

}  // namespace tallyjet::readout
