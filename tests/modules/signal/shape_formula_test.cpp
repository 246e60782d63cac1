// The curve texts of the wave shapers: the point parser and the expression evaluator, with the
// formula entry both shapers and panels use.
#include "modules/signal/shape_formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace shape_formula_test {
namespace {

using wv::Evaluator;

struct Case {
  const char* expression;
  int error;
  double value;  // the result (also what an error left behind)
};

TEST(EvaluatorTest, ValuesAndErrors) {
  const double pi = 3.141592653589793;
  // clang-format off
  const Case cases[] = {
      {"2^3^2", 0, 8.0},          // one "^" is taken; the rest is left over
      {"-2^2", 0, 4.0},           // the sign binds tighter than "^"
      {"2*-3", 0, -6.0},
      {"2--3", 0, 5.0},
      {"sgn(0)", 0, 1.0},
      {"sgn(-0.5)", 0, -1.0},
      {"2 3", 0, 2.0},            // tokens after a complete expression are ignored
      {"1.2.3", 0, 1.2},
      {"max(2, 7) - min(2, 7)", 0, 5.0},
      {"hypot(3,4)", 0, 5.0},
      {"deg(PI)", 0, 180.0},
      {"7 % 3", 0, 1.0},
      {"  ( 1 + 2 ) * 3", 0, 9.0},
      {"E", 0, std::exp(1.0)},
      {"7 % 0", 3, 7.0},
      {"1/0", 3, 1.0},
      {"()", 8, 0.0},
      {"max(1)", 7, 0.0},
      {"max(1,2,3,4,5)", 7, 0.0},  // four arguments are taken, the call is refused
      {"sin()", 8, 0.0},
      {"foo(1)", 6, 0.0},
      {"y+1", 4, 0.0},
      {"", 9, 0.0},
      {" \t", 9, 0.0},
      {"3 $ 4", 1, 3.0},
      {"(1+2", 2, 3.0},
      {"*2", 1, 0.0},
      // A point list read as a formula: the first x is stored, then the comma ends it.
      {"(-5.0,-5.0)(-4.0,-4.0)", 2, -5.0},
  };
  // clang-format on
  for (const Case& c : cases) {
    Evaluator evaluator;
    double result = 123.0;
    int assigned = -1;
    EXPECT_EQ(evaluator.Evaluate(c.expression, result, assigned), c.error) << c.expression;
    EXPECT_DOUBLE_EQ(result, c.value) << c.expression;
    if (c.error == 0) {
      EXPECT_EQ(assigned, 0) << c.expression;
    }
  }
  Evaluator evaluator;
  double result = 0.0;
  int assigned = 0;
  EXPECT_EQ(evaluator.Evaluate("5 * sin(x/PI)", result, assigned), Evaluator::kUnknownVariable);
  ASSERT_TRUE(evaluator.SetVariable("x", pi * pi / 2));
  EXPECT_EQ(evaluator.Evaluate("5 * sin(x/PI)", result, assigned), 0);
  EXPECT_DOUBLE_EQ(result, 5.0);
  EXPECT_EQ(Evaluator::ErrorText(6), "Unrecognised funtion");
}

TEST(EvaluatorTest, VariablesAssignmentsAndEnvironment) {
  Evaluator evaluator;
  double result = 0.0;
  int assigned = 0;
  EXPECT_EQ(evaluator.Evaluate("k = 2", result, assigned), 0);
  EXPECT_EQ(assigned, 1);
  EXPECT_EQ(evaluator.Evaluate("k * 3", result, assigned), 0);  // left behind for later texts
  EXPECT_EQ(result, 6.0);
  EXPECT_EQ(evaluator.Evaluate("k =", result, assigned), 0);  // clears k
  EXPECT_EQ(assigned, 1);
  EXPECT_EQ(evaluator.Evaluate("k", result, assigned), Evaluator::kUnknownVariable);
  EXPECT_FALSE(evaluator.ClearVariable("k"));

  // Fifty distinct names fill the table; a fifty-first fails; an existing name reuses its entry.
  for (int i = 0; i < Evaluator::kMaxVariables; ++i) {
    const std::string text = "v" + std::to_string(i) + " = " + std::to_string(i);
    ASSERT_EQ(evaluator.Evaluate(text, result, assigned), 0) << text;
  }
  EXPECT_EQ(evaluator.Evaluate("v7 = 70", result, assigned), 0);
  EXPECT_EQ(evaluator.Evaluate("v50 = 1", result, assigned), Evaluator::kTooManyVariables);
  EXPECT_FALSE(evaluator.SetVariable("x", 1.0));
  EXPECT_EQ(evaluator.Evaluate("v7 + v49", result, assigned), 0);
  EXPECT_EQ(result, 119.0);
  Evaluator fresh;  // every evaluator has a table of its own
  EXPECT_EQ(fresh.Evaluate("v7", result, assigned), Evaluator::kUnknownVariable);

  // "_name" reads the environment variable "name" (names are read in lower case).
  ::setenv("wvshapetemp", "2.5", 1);
  EXPECT_EQ(fresh.Evaluate("_WVSHAPETEMP * 2", result, assigned), 0);
  EXPECT_EQ(result, 5.0);
  ::unsetenv("wvshapetemp");
  EXPECT_EQ(fresh.Evaluate("_wvshapetemp", result, assigned), Evaluator::kUnknownVariable);
}

// Names and numbers longer than the token buffer, texts longer than the working copy: nothing is
// overrun (the sanitizers watch), names count by their first 15 characters, and numbers are read
// whole.
TEST(EvaluatorTest, LongNamesAndTexts) {
  Evaluator evaluator;
  double result = 0.0;
  int assigned = 0;
  const std::string forty(40, 'a');
  EXPECT_EQ(evaluator.Evaluate(forty + " = 3", result, assigned), 0);
  EXPECT_EQ(evaluator.Evaluate(std::string(15, 'a') + "zzz + 1", result, assigned), 0);
  EXPECT_EQ(result, 4.0);
  EXPECT_EQ(evaluator.Evaluate(std::string(40, '1'), result, assigned), 0);
  EXPECT_DOUBLE_EQ(result, 1.1111111111111111e39);
  std::string sum = "1";
  while (sum.size() < 1000) sum += "+1";
  EXPECT_EQ(evaluator.Evaluate(sum, result, assigned), 0);
  EXPECT_EQ(result, 150.0);  // the first 299 characters: 150 ones
  EXPECT_EQ(evaluator.Evaluate(std::string(1000, '('), result, assigned), 1);  // ends inside
  EXPECT_EQ(evaluator.Evaluate(std::string(1000, 'x'), result, assigned), 4);

  // The shaper's entry: at most 199 characters of the formula are read.
  std::u16string formula = u"x";
  while (formula.size() < 1000) formula += u"+1";
  EXPECT_EQ(wv::EvaluateShapeFormula(evaluator, formula, 0.5), 99.5f);
}

TEST(ShapeFormulaTest, EvaluatesInXAndKeepsWhatAnErrorLeft) {
  Evaluator evaluator;
  const double pi = 3.141592653589793;
  EXPECT_FLOAT_EQ(wv::EvaluateShapeFormula(evaluator, u"5 * sin(x/PI)", pi * pi / 2), 5.0f);
  EXPECT_EQ(wv::EvaluateShapeFormula(evaluator, u"5 * sin(x/PI)", 0.0), 0.0f);
  EXPECT_EQ(wv::EvaluateShapeFormula(
                evaluator, u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)", 3),
            -5.0f);
  EXPECT_EQ(wv::EvaluateShapeFormula(evaluator, u"", 3), 0.0f);
  EXPECT_EQ(wv::EvaluateShapeFormula(evaluator, u"x \u00e9", 3), 3.0f);  // 'é' is not a token
}

TEST(ShapePointsTest, ReadsGroupsIntoPanelUnits) {
  wv::ShapePoints points{};
  points[1] = {7.0f, 7.0f};
  EXPECT_EQ(wv::ParseShapePoints(points, u"(0,5)"), 1);
  EXPECT_EQ(points[0].x, 50.0f);
  EXPECT_EQ(points[0].y, 0.0f);
  EXPECT_EQ(points[1].x, 7.0f);  // untouched

  EXPECT_EQ(wv::ParseShapePoints(points, u" ( -5.0 , -5.0 )junk(1.5,2x)(3,"), 2);
  EXPECT_EQ(points[0].x, 0.0f);
  EXPECT_EQ(points[0].y, 100.0f);
  EXPECT_EQ(points[1].x, 65.0f);
  EXPECT_EQ(points[1].y, 30.0f);

  // Twelve groups: the first eleven are read.
  std::u16string twelve;
  for (int i = 0; i < 12; ++i) twelve += u"(" + std::u16string(1, char16_t(u'0' + i % 10)) + u",0)";
  EXPECT_EQ(wv::ParseShapePoints(points, twelve), 11);
  EXPECT_EQ(points[10].x, 50.0f);  // x = 0 of the eleventh group
}

}  // namespace
}  // namespace shape_formula_test
