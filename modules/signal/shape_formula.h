// The texts of the wave shapers' transfer curves, shared by the run-time shapers and the panel
// objects that draw them:
// - ParseShapePoints reads a point list "(x,y)(x,y)..." (volts) into panel units.
// - Evaluator is a small recursive-descent evaluator of arithmetic expressions with functions,
//   the constants pi and e, variables and assignments; EvaluateShapeFormula evaluates a formula
//   in x with one.
//
// Every Evaluator owns its whole state (text, token, variables), so two evaluators may run on two
// threads at once; one Evaluator must not be used by two threads at once. Nothing here allocates,
// throws or reads the C locale, so the audio thread may build a table from a text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace wv {

// A point of a shape in panel units: x from 0 (-5 V) to 100 (+5 V), y from 0 (+5 V) to 100 (-5 V).
struct ShapePoint {
  float x = 0.0f;
  float y = 0.0f;
};
constexpr int kShapePointCount = 11;
using ShapePoints = std::array<ShapePoint, kShapePointCount>;

// Reads the groups "(x,y)" of `text` in order into consecutive points, at most 11; each becomes
// ((x + 5) x 10, (5 - y) x 10). x is the number at the start of the text between "(" and ",",
// y the one between "," and ")" (0 where no number starts). Reading stops when no ")" follows or
// the text ends; the points after the last group read keep their values. Answers the number of
// groups read.
int ParseShapePoints(ShapePoints& points, std::u16string_view text);

class Evaluator {
 public:
  enum Error {
    kOk = 0,
    kSyntax = 1,
    kUnbalancedParenthesis = 2,
    kDivisionByZero = 3,
    kUnknownVariable = 4,
    kTooManyVariables = 5,
    kUnknownFunction = 6,
    kWrongArgumentCount = 7,
    kMissingArgument = 8,
    kEmptyExpression = 9,
  };
  static constexpr int kMaxVariables = 50;
  static constexpr int kMaxNameLength = 15;
  static constexpr int kMaxExpressionLength = 299;

  // The variable table starts empty.
  Evaluator();
  virtual ~Evaluator() = default;

  // Removes a variable of that name, then stores the name (cut to 15 characters) and the value in
  // the first free entry; false when none is free.
  bool SetVariable(std::string_view name, double value);
  // Empties the entry of exactly that name; false when there is none.
  bool ClearVariable(std::string_view name);
  // A name starting with "_" reads the environment variable named by the rest (false when it is
  // not set); else the variables, then the constants "pi" and "e".
  bool GetVariable(std::string_view name, double& value) const;

  // Evaluates `expression` (8-bit text; at most 299 characters are read, in lower case). Answers
  // 0 or an error code (Error); `result` holds what the evaluation had stored when it stopped (0
  // when nothing was). `assigned` is set on success: 1 for an assignment ("k = 2"; "k =" clears
  // k), else 0. Tokens left over after a complete expression are ignored.
  int Evaluate(std::string_view expression, double& result, int& assigned);

  // The text of an error code ("Syntax error", ...); empty for 0 or an unknown code.
  static std::string_view ErrorText(int code);

 private:
  enum TokenType { kEnd = 0, kName = 1, kDelimiter = 2, kNumber = 3 };
  struct Variable {
    char name[kMaxNameLength + 1] = {};
    double value = 0.0;
  };

  void Fail(int code);
  void NextToken();
  bool IsDelimiter(char c) const { return type_ == kDelimiter && token_[0] == c; }
  char PeekAfterBlanks() const;
  bool Assignment(double& result);
  void Sum(double& result);
  void Product(double& result);
  void Power(double& result);
  void Primary(double& result);
  void Call(double& result);

  char text_[kMaxExpressionLength + 1] = {};
  std::size_t position_ = 0;
  char token_[32] = {};
  TokenType type_ = kEnd;
  double number_ = 0.0;
  int error_ = 0;
  std::array<Variable, kMaxVariables> variables_{};
};

// Evaluates `formula` for one value of x with `evaluator`: the formula is turned into Windows-1252
// text of at most 199 characters, "x" is set to `x`, and the result (whatever the evaluation had
// stored when an error stopped it) is rounded to a float.
float EvaluateShapeFormula(Evaluator& evaluator, std::u16string_view formula, double x);

// The formula as EvaluateShapeFormula reads it: Windows-1252, at most 199 bytes (one byte per
// character; a surrogate pair is one '?'), terminated. Answers the length.
constexpr std::size_t kShapeFormulaBytes = 200;
std::size_t ShapeFormulaText(std::u16string_view formula, char (&bytes)[kShapeFormulaBytes]);
// EvaluateShapeFormula on a formula already converted by ShapeFormulaText.
float EvaluateShapeFormulaText(Evaluator& evaluator, std::string_view formula, double x);

}  // namespace wv
