/*
 * Turns the text of a transfer curve into numbers, either as a list of points or as a formula in
 * x. A formula is converted to 8-bit text, x is stored as a variable, and Evaluate copies the text
 * and reads the first token. Control then descends from Assignment through Sum, Product and Power
 * to Primary, which returns to Assignment for brackets and call arguments. Each step expects its
 * first token to be loaded already and leaves the first token it did not use for its caller.
 * Variables outlast an evaluation, while the text, position and error are reset by the next one.
 */
#include "modules/signal/shape_formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/text/codepage.h"

namespace wv {
namespace shape_formula_cpp {
namespace {

constexpr double kPi = 3.141592653589793;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strtod's reading of decimal text without the C locale: leading blanks, an optional sign, then
// the longest number that starts there (0 when none does). Never allocates.
double ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\f' || text[i] == '\v')) {
    ++i;
  }
  // The sign is taken here because from_chars accepts no leading "+".
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;  // from_chars takes "-"
  double value = 0.0;
  const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (parsed.ec == std::errc::invalid_argument) return 0.0;
  // Out of range: from_chars leaves the value; strtod gives +-HUGE_VAL or 0.
  if (parsed.ec == std::errc::result_out_of_range) {
    std::size_t digits = i;
    while (digits < text.size() && (IsDigit(text[digits]) || text[digits] == '.')) ++digits;
    // An exponent decides; without one only a long run of digits overflows.
    const char* e =
        std::find_if(text.data() + digits, parsed.ptr, [](char c) { return c == 'e' || c == 'E'; });
    // The exponent's sign tells underflow from overflow: "1e-400" gives 0 and "1e400" gives
    // HUGE_VAL. The number's own sign is applied afterwards, on return.
    const bool tiny = e != parsed.ptr && e + 1 < parsed.ptr && e[1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

// The number at the start of a UTF-16 piece (ASCII only can belong to it), without allocating:
// numbers longer than 63 characters are read from their first 63.
double ReadNumber(std::u16string_view text) {
  char ascii[64];
  std::size_t n = 0;
  for (char16_t c : text) {
    if (c == 0 || c >= 0x80 || n + 1 >= sizeof ascii) break;
    ascii[n++] = static_cast<char>(c);
  }
  return ReadNumber(std::string_view(ascii, n));
}

// One UTF-16 character as Windows-1252 ('?' without a byte).
char ToWindows1252(char16_t c) {
  // These codes have the same value in Windows-1252, so only the 32 codes from 0x80 to 0x9F need
  // the search below. The euro sign U+20AC, for example, is found at 0x80.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int b = 0x80; b < 0xA0; ++b) {
    if (Windows1252ToChar(static_cast<unsigned char>(b)) == c) return static_cast<char>(b);
  }
  return '?';
}

// A row of the function table. All calls share one signature with three values, so a single
// pointer type fits every row; a function ignores the values it does not use.
struct Function {
  // Must be in lower case, since Evaluate lowers the text before Call compares names.
  const char* name;
  // Call compares this with the number of arguments it parsed before it uses the pointer.
  int arguments;
  double (*call)(double a, double b, double c);
};

// clang-format off
constexpr Function kFunctions[] = {
    {"sin", 1, [](double a, double, double) { return std::sin(a); }},
    {"cos", 1, [](double a, double, double) { return std::cos(a); }},
    {"tan", 1, [](double a, double, double) { return std::tan(a); }},
    {"asin", 1, [](double a, double, double) { return std::asin(a); }},
    {"acos", 1, [](double a, double, double) { return std::acos(a); }},
    {"atan", 1, [](double a, double, double) { return std::atan(a); }},
    {"sinh", 1, [](double a, double, double) { return std::sinh(a); }},
    {"cosh", 1, [](double a, double, double) { return std::cosh(a); }},
    {"tanh", 1, [](double a, double, double) { return std::tanh(a); }},
    {"exp", 1, [](double a, double, double) { return std::exp(a); }},
    {"log", 1, [](double a, double, double) { return std::log(a); }},
    {"log10", 1, [](double a, double, double) { return std::log10(a); }},
    {"sqrt", 1, [](double a, double, double) { return std::sqrt(a); }},
    {"floor", 1, [](double a, double, double) { return std::floor(a); }},
    {"ceil", 1, [](double a, double, double) { return std::ceil(a); }},
    {"abs", 1, [](double a, double, double) { return std::fabs(a); }},
    {"hypot", 2, [](double a, double b, double) { return std::hypot(a, b); }},
    {"deg", 1, [](double a, double, double) { return a * 180.0 / kPi; }},
    {"rad", 1, [](double a, double, double) { return a * kPi / 180.0; }},
    {"sgn", 1, [](double a, double, double) { return a >= 0.0 ? 1.0 : -1.0; }},
    {"min", 2, [](double a, double b, double) { return a < b ? a : b; }},
    {"max", 2, [](double a, double b, double) { return a > b ? a : b; }},
};
// clang-format on

// A call takes at most this many arguments; the store holds three values.
constexpr int kMaxArguments = 4;

}  // namespace
}  // namespace shape_formula_cpp

// Searches for the three marks of a group in turn, so text between groups is skipped.
// "(-5,5)(0,0)(5,-5)" gives the points (0,0), (50,50) and (100,100) and answers 3.
int ParseShapePoints(ShapePoints& points, std::u16string_view text) {
  int read = 0;
  std::size_t at = 0;
  while (read < kShapePointCount) {
    const std::size_t open = text.find(u'(', at);
    if (open == std::u16string_view::npos) break;
    const std::size_t comma = text.find(u',', open + 1);
    if (comma == std::u16string_view::npos) break;
    const std::size_t close = text.find(u')', comma + 1);
    if (close == std::u16string_view::npos) break;
    const double x = shape_formula_cpp::ReadNumber(text.substr(open + 1, comma - open - 1));
    const double y = shape_formula_cpp::ReadNumber(text.substr(comma + 1, close - comma - 1));
    // y is subtracted because panel units grow downwards while volts grow upwards: 5 V lands on 0.
    points[static_cast<std::size_t>(read)] = {static_cast<float>((x + 5.0) * 10.0),
                                              static_cast<float>((5.0 - y) * 10.0)};
    ++read;
    at = close + 1;
  }
  return read;
}

Evaluator::Evaluator() = default;

// Clearing first keeps a name from being stored twice, and it frees an entry, so a known variable
// can be replaced even when the table is full. The name is cut the same way for both steps;
// otherwise a long name would miss its earlier entry.
bool Evaluator::SetVariable(std::string_view name, double value) {
  ClearVariable(name.substr(0, kMaxNameLength));
  for (Variable& v : variables_) {
    // An empty name marks a free entry.
    if (v.name[0] != '\0') continue;
    const std::size_t n = std::min<std::size_t>(name.size(), kMaxNameLength);
    std::memcpy(v.name, name.data(), n);
    v.name[n] = '\0';
    v.value = value;
    return true;
  }
  return false;
}

bool Evaluator::ClearVariable(std::string_view name) {
  for (Variable& v : variables_) {
    if (v.name[0] != '\0' && name == v.name) {
      // Resetting the entry empties its name, which makes it free for SetVariable.
      v = Variable{};
      return true;
    }
  }
  return false;
}

// Variables are searched before the constants, so a variable called "e" hides the constant until
// it is cleared. When the answer is false, `value` is left untouched.
bool Evaluator::GetVariable(std::string_view name, double& value) const {
  if (!name.empty() && name[0] == '_') {
    // getenv needs a terminated string, which a view does not promise. The buffer is zeroed and at
    // most 15 of its 16 bytes are filled, so it stays terminated.
    char key[kMaxNameLength + 1] = {};
    const std::size_t n = std::min<std::size_t>(name.size() - 1, kMaxNameLength);
    std::memcpy(key, name.data() + 1, n);
    const char* text = std::getenv(key);
    if (text == nullptr) return false;
    value = shape_formula_cpp::ReadNumber(std::string_view(text));
    return true;
  }
  for (const Variable& v : variables_) {
    if (v.name[0] != '\0' && name == v.name) {
      value = v.value;
      return true;
    }
  }
  if (name == "pi") {
    value = shape_formula_cpp::kPi;
    return true;
  }
  if (name == "e") {
    value = std::numbers::e;
    return true;
  }
  return false;
}

// The views refer to string literals, so they stay valid without an owner.
std::string_view Evaluator::ErrorText(int code) {
  switch (code) {
    case kSyntax:
      return "Syntax error";
    case kUnbalancedParenthesis:
      return "Unbalanced parenthesis";
    case kDivisionByZero:
      return "Division by zero";
    case kUnknownVariable:
      return "Unknown variable";
    case kTooManyVariables:
      return "Maximum variables exceeded";
    case kUnknownFunction:
      return "Unrecognised funtion";
    case kWrongArgumentCount:
      return "Wrong number of arguments to funtion";
    case kMissingArgument:
      return "Missing an argument";
    case kEmptyExpression:
      return "Empty expression";
    default:
      return {};
  }
}

// The first error ends the evaluation: every step returns as soon as error_ is set, leaving the
// values stored so far as they are.
void Evaluator::Fail(int code) {
  if (error_ == 0) error_ = code;
}

// On an error `assigned` keeps the caller's value, while `result` has already been set to 0 or to
// a partial value.
int Evaluator::Evaluate(std::string_view expression, double& result, int& assigned) {
  const std::size_t n = std::min<std::size_t>(expression.size(), kMaxExpressionLength);
  std::size_t length = 0;
  while (length < n && expression[length] != '\0') {
    const char c = expression[length];
    text_[length++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The terminator ends every later scan of text_. At most 299 characters are copied into the 300
  // bytes, so there is always room for it.
  text_[length] = '\0';
  position_ = 0;
  error_ = 0;
  result = 0.0;
  // Loads the first token, which the parsing steps expect to find in place.
  NextToken();
  if (error_ != 0) return error_;
  if (type_ == kEnd) return kEmptyExpression;
  const bool assignment = Assignment(result);
  if (error_ != 0) return error_;
  assigned = assignment ? 1 : 0;
  return kOk;
}

// Looks past the current token without moving on. This is how a name followed by "=" or "(" is
// told from a plain variable while token_ still holds the name.
char Evaluator::PeekAfterBlanks() const {
  std::size_t p = position_;
  while (text_[p] == ' ' || text_[p] == '\t') ++p;
  return text_[p];
}

// Reads one token and leaves position_ just after it. The type is set on every path, and number_
// is meaningful only for kNumber.
void Evaluator::NextToken() {
  while (text_[position_] == ' ' || text_[position_] == '\t') ++position_;
  token_[0] = '\0';
  const char c = text_[position_];
  // The end must be tested before strchr, which also finds the terminator of its own string: a
  // '\0' would count as a delimiter and position_ would move past the text.
  if (c == '\0') {
    type_ = kEnd;
    return;
  }
  if (std::strchr("+-*/%^(),=", c) != nullptr) {
    type_ = kDelimiter;
    token_[0] = c;
    token_[1] = '\0';
    ++position_;
    return;
  }
  if (shape_formula_cpp::IsDigit(c) || c == '.') {
    const std::size_t start = position_;
    while (shape_formula_cpp::IsDigit(text_[position_]) || text_[position_] == '.') ++position_;
    // Only the copy in token_ is cut, to 31 characters.
    const std::size_t n = std::min<std::size_t>(position_ - start, sizeof token_ - 1);
    std::memcpy(token_, text_ + start, n);
    token_[n] = '\0';
    // The whole run is converted, not only what the token buffer keeps.
    number_ = shape_formula_cpp::ReadNumber(std::string_view(text_ + start, position_ - start));
    type_ = kNumber;
    return;
  }
  if (shape_formula_cpp::IsAsciiLetter(c) || c == '_') {
    std::size_t n = 0;
    while (shape_formula_cpp::IsAsciiLetter(text_[position_]) ||
           shape_formula_cpp::IsDigit(text_[position_]) || text_[position_] == '_') {
      // Letters beyond the fifteenth are skipped but still consumed, so the rest of a long name
      // does not become a second token. The limit matches the one in SetVariable.
      if (n < static_cast<std::size_t>(kMaxNameLength)) token_[n++] = text_[position_];
      ++position_;
    }
    token_[n] = '\0';
    type_ = kName;
    return;
  }
  // The character is not consumed. Setting kEnd keeps the previous token's type from being matched
  // again.
  type_ = kEnd;
  Fail(kSyntax);
}

// Answers true for an assignment or a clearing, and also delivers the assigned value, so an
// assignment can stand inside an expression: "(k=2)*3" gives 6 and leaves k at 2.
bool Evaluator::Assignment(double& result) {
  if (type_ == kName && PeekAfterBlanks() == '=') {
    char name[kMaxNameLength + 1];
    // The name must be saved because the next NextToken overwrites token_. A name token has at
    // most 15 characters, so these 16 bytes include its terminator.
    std::memcpy(name, token_, sizeof name);
    while (text_[position_] != '=') ++position_;
    ++position_;
    NextToken();
    if (error_ != 0) return false;
    if (type_ == kEnd) {
      // Clearing a name that is not set is no error; the answer is ignored.
      ClearVariable(name);
      return true;
    }
    Sum(result);
    if (error_ != 0) return false;
    // The value is stored only after the right side is complete, so "k = k + 1" reads the old k.
    if (!SetVariable(name, result)) Fail(kTooManyVariables);
    return true;
  }
  Sum(result);
  return false;
}

// Folds terms from left to right into `result`: 10-4-3 is 3. If a later term fails, the sum so far
// stays, so "2+1/0" stops with 2 stored.
void Evaluator::Sum(double& result) {
  Product(result);
  while (error_ == 0 && (IsDelimiter('+') || IsDelimiter('-'))) {
    const char op = token_[0];
    NextToken();
    double right = 0.0;
    Product(right);
    if (error_ != 0) return;
    result = op == '+' ? result + right : result - right;
  }
}

void Evaluator::Product(double& result) {
  Power(result);
  while (error_ == 0 && (IsDelimiter('*') || IsDelimiter('/') || IsDelimiter('%'))) {
    const char op = token_[0];
    NextToken();
    double right = 0.0;
    Power(right);
    if (error_ != 0) return;
    if (op == '*') {
      result *= right;
    } else if (right == 0.0) {
      Fail(kDivisionByZero);
      return;
    } else {
      // fmod keeps the sign of the left side: -7 % 3 is -1.
      result = op == '/' ? result / right : std::fmod(result, right);
    }
  }
}

// A sign binds tighter than "^", and one "^" is taken: -2^2 is 4 and 2^3^2 is 8.
void Evaluator::Power(double& result) {
  // Serves the base and the exponent alike, so 2^-1 is 0.5. It takes one sign only; a second one
  // reaches Primary, which reports a syntax error.
  const auto signed_primary = [this](double& value) {
    bool negative = false;
    if (IsDelimiter('+') || IsDelimiter('-')) {
      negative = IsDelimiter('-');
      NextToken();
      if (error_ != 0) return;
    }
    Primary(value);
    if (error_ == 0 && negative) value = -value;
  };
  signed_primary(result);
  if (error_ != 0 || !IsDelimiter('^')) return;
  NextToken();
  if (error_ != 0) return;
  double exponent = 0.0;
  signed_primary(exponent);
  if (error_ != 0) return;
  result = std::pow(result, exponent);
}

void Evaluator::Primary(double& result) {
  if (IsDelimiter('(')) {
    NextToken();
    if (error_ != 0) return;
    // Empty brackets get their own error code instead of the general syntax error.
    if (IsDelimiter(')')) {
      Fail(kMissingArgument);
      return;
    }
    // Starting again at the top level allows any expression in brackets, including an assignment.
    Assignment(result);
    if (error_ != 0) return;
    if (!IsDelimiter(')')) {
      Fail(kUnbalancedParenthesis);
      return;
    }
    NextToken();
    return;
  }
  if (type_ == kNumber) {
    result = number_;
    NextToken();
    return;
  }
  if (type_ == kName) {
    // The bracket alone decides between a call and a variable, so a variable may share its name
    // with a function.
    if (PeekAfterBlanks() == '(') {
      Call(result);
      return;
    }
    // The lookup must come before NextToken, which replaces the name in token_.
    if (!GetVariable(token_, result)) {
      Fail(kUnknownVariable);
      return;
    }
    NextToken();
    return;
  }
  // Reached when a value is needed but the text ends or an operator stands there, as after "2*".
  Fail(kSyntax);
}

// Entered with the function's name in token_ and position_ just behind it. The name is looked up
// first, so an unknown function is reported before its arguments are read.
void Evaluator::Call(double& result) {
  const shape_formula_cpp::Function* function = nullptr;
  for (const shape_formula_cpp::Function& f : shape_formula_cpp::kFunctions) {
    if (std::string_view(token_) == f.name) function = &f;
  }
  if (function == nullptr) {
    Fail(kUnknownFunction);
    return;
  }
  while (text_[position_] != '(') ++position_;
  // Steps over the bracket so that the loop's first NextToken reads the start of the first
  // argument; on later rounds it reads past the comma.
  ++position_;
  double arguments[3] = {0.0, 0.0, 0.0};
  int count = 0;
  do {
    NextToken();
    if (error_ != 0) return;
    // Catches "sin()" as well as "min(1,)".
    if (IsDelimiter(')') || IsDelimiter(',')) {
      Fail(kMissingArgument);
      return;
    }
    double argument = 0.0;
    Assignment(argument);
    if (error_ != 0) return;
    // Values beyond the third are evaluated and counted but not stored. The count then fails the
    // check below.
    if (count < 3) arguments[count] = argument;
    ++count;
  } while (count < shape_formula_cpp::kMaxArguments && IsDelimiter(','));
  NextToken();  // the token that ends the list, whatever it is
  if (error_ != 0) return;
  if (count != function->arguments) {
    Fail(kWrongArgumentCount);
    return;
  }
  result = function->call(arguments[0], arguments[1], arguments[2]);
}

std::size_t ShapeFormulaText(std::u16string_view formula, char (&bytes)[kShapeFormulaBytes]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < formula.size() && n + 1 < kShapeFormulaBytes; ++i) {
    const char16_t c = formula[i];
    if (c == 0) break;
    // A pair takes two UTF-16 units for one character; skipping the second unit keeps it from
    // adding another '?'.
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < formula.size() &&
                      formula[i + 1] >= 0xDC00 && formula[i + 1] < 0xE000;
    bytes[n++] = shape_formula_cpp::ToWindows1252(c);
    if (pair) ++i;
  }
  bytes[n] = '\0';
  return n;
}

// Only x is set anew for each call. Other variables the formula assigns stay in the evaluator and
// are visible at the next x.
float EvaluateShapeFormulaText(Evaluator& evaluator, std::string_view formula, double x) {
  evaluator.SetVariable("x", x);
  double result = 0.0;
  int assigned = 0;
  // The error code is dropped and the partial result is used: "2+1/x" at x = 0 gives 2.
  evaluator.Evaluate(formula, result, assigned);
  return static_cast<float>(result);
}

// Converts the text on each call. To evaluate one formula for many x, convert it once with
// ShapeFormulaText and call EvaluateShapeFormulaText instead.
float EvaluateShapeFormula(Evaluator& evaluator, std::u16string_view formula, double x) {
  char bytes[kShapeFormulaBytes];
  const std::size_t n = ShapeFormulaText(formula, bytes);
  return EvaluateShapeFormulaText(evaluator, std::string_view(bytes, n), x);
}

}  // namespace wv
