// Schema errors: each names the line and column where the problem was found.

#include "pelcap/cddl/cddl.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

using quillark::pelcap::CddlSchema;
using quillark::pelcap::CddlSyntaxError;

namespace {

// Feeds deliberately broken schema texts to CddlSchema::compile and checks the exact error each
// one gives. Every row of kSyntax becomes one run of the parameterised test: the text is compiled,
// a CddlSyntaxError must come out, and its message, line and column are compared with the row. The
// text of what() is checked too, since it joins the position and the message. A new error case
// needs just a new row.
struct SyntaxCase {
    // Becomes the last part of the GoogleTest name, so it must be unique within the table and hold
    // just letters, digits and underscores.
    const char* name;
    const char* schema;
    int line;
    int column;
    // The bare message without the position, which what() puts in front of it.
    const char* message;
};

// GoogleTest finds this through the argument's type and prints the row's name; without it a
// failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const SyntaxCase& c)
{
    return os << c.name;
}

class CddlSyntaxTest : public testing::TestWithParam<SyntaxCase> { };

TEST_P(CddlSyntaxTest, ReportsLineAndColumn)
{
    const SyntaxCase& c = GetParam();
    try {
        CddlSchema::compile(QString::fromUtf8(c.schema));
        // FAIL() returns from the test, so a schema that compiles is reported once and no position
        // is compared.
        FAIL() << "compiled: " << c.schema;
    } catch (const CddlSyntaxError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.schema;
        EXPECT_EQ(e.line(), c.line) << c.schema;
        EXPECT_EQ(e.column(), c.column) << c.schema;
        // The message goes in last because it may itself hold a percent sign, as in the
        // "bad_character" row; arg() would search text inserted earlier for place markers.
        EXPECT_EQ(std::string(e.what()),
            QStringLiteral("line %1, column %2: %3").arg(c.line).arg(c.column).arg(c.message).toStdString());
    }
}

// Columns point at the token at fault, which differs between similar cases. In "x = 0..tstr" the
// bad bound itself is named, at column 8, while in "x = 1..2.5" both bounds are literals and the
// range operator at column 6 is blamed.
const SyntaxCase kSyntax[] = {
    { "empty", "", 1, 1, "expected a rule, the schema is empty" },
    { "only_comments", "; nothing\n; here\n", 3, 1, "expected a rule, the schema is empty" },
    { "missing_type", "x = uint\ny =\n", 3, 1, "expected a type, found end of schema" },
    { "bad_character", "; comment\n\nx = %", 3, 5, "expected a type, found '%'" },
    { "missing_assignment", "x uint", 1, 3, "expected '=', '/=' or '//=' after the rule name 'x'" },
    { "rule_name", "= uint", 1, 1, "expected a rule name, found '='" },
    { "unclosed_array", "x = [uint,\n  tstr", 2, 7, "expected ',', '//' or ']', found end of schema" },
    { "unclosed_map", "x = {\n  \"a\": uint\n", 3, 1, "expected ',', '//' or '}', found end of schema" },
    { "missing_comma", "x = {a: uint b: tstr}", 1, 14, "expected ',', '//' or '}', found 'b'" },
    { "unclosed_paren", "x = (uint", 1, 10, "expected ',', '//' or ')', found end of schema" },
    { "unclosed_group", "x = [uint, (", 1, 13, "expected ')' before the end of the schema" },
    { "undefined_name", "x = uint\ny = [foo]", 2, 6, "undefined name 'foo'" },
    { "duplicate_rule", "x = uint\nx = tstr", 2, 1, "rule 'x' is defined twice" },
    { "unknown_control", "x = bstr .frob 3", 1, 10, "unknown control operator '.frob'" },
    { "unterminated_text", "x = \"abc", 1, 5, "unterminated string" },
    { "line_break_in_text", "x = \"ab\nc\"", 1, 8, "line break inside a text string" },
    { "odd_hex", "x = h'012'", 1, 5, "odd number of hexadecimal digits in h'...'" },
    { "bad_hex", "x = h'0g'", 1, 8, "expected a hexadecimal digit in h'...'" },
    { "bad_base64", "x = b64'A'", 1, 5, "invalid base64 in b64'...'" },
    { "mixed_range", "x = 1..\"a\"", 1, 6,
        "range bounds must both be integers or both be floating-point numbers" },
    { "int_float_range", "x = 1..2.5", 1, 6,
        "range bounds must both be integers or both be floating-point numbers" },
    { "range_bound_not_value", "x = 0..tstr", 1, 8, "expected a literal value here" },
    { "empty_occurrence", "x = [3*1 uint]", 1, 6, "occurrence 3*1 allows no count" },
    { "number_too_large", "x = 18446744073709551616", 1, 5, "number too large" },
    { "generics", "x = [foo<uint>]\nfoo<t> = [t]", 1, 9, "generic parameters are not supported" },
    { "root_is_group", "x = (a: uint)", 1, 1,
        "the first rule 'x' is the root and must be a type, not a group" },
    { "root_is_group_later_line", "; root\n\n x = 2*3{tstr => any}\ny = uint", 3, 2,
        "the first rule 'x' is the root and must be a type, not a group" },
    { "group_as_type", "x = {a: y}\ny = (b: uint)", 1, 9, "'y' is a group and cannot be used as a type" },
    { "self_alias", "a = b\nb = a", 1, 1, "rule 'a' is defined only in terms of itself" },
    { "type_choice_on_group", "x = {g}\ng = (a: uint)\ng /= tstr", 3, 1,
        "'/=' adds a type choice, but 'g' is a group" },
    { "unwrap_needs_container", "x = [~y]\ny = uint", 1, 7, "'~y' needs a rule that is a map or an array" },
    { "unwrap_in_type_position", "x = {a: ~y}\ny = [uint]", 1, 10,
        "'~y' can only stand as an entry of a group" },
    { "bad_regexp", "x = tstr .regexp \"(\"", 1, 10,
        "invalid regular expression: missing closing parenthesis" },
    { "group_as_key", "x = {(a: uint) => tstr}", 1, 6, "expected a type inside these parentheses" },
    { "major_type", "x = #8", 1, 6, "major type must be 0 to 7" },
    { "caret_without_arrow", "x = {\"a\" ^ uint}", 1, 12, "expected '=>' after '^'" },
};
INSTANTIATE_TEST_SUITE_P(Schema, CddlSyntaxTest, testing::ValuesIn(kSyntax),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
