// Accepts and rejects of the CDDL validator, one table row per schema construct. CBOR
// data is given in hex with its diagnostic notation beside it.

#include "pelcap/cddl/cddl.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

using quillark::pelcap::CddlSchema;
using quillark::pelcap::ValidationError;

namespace {

// Compiles a small schema, decodes a hex string to CBOR bytes and checks whether validation
// accepts them. The tables share one parameterised test, in which a row's flag decides between
// expecting no exception and expecting a ValidationError. Separate tests after the tables go
// through validation_message to compare whole error texts, choose a starting rule by name, and
// probe the limits on nesting and on rules that refer to each other.
struct Case {
    // Used as the end of the test name, so it has to be unique within its own table; letters,
    // digits and underscores are the characters GoogleTest accepts.
    const char* name;
    const char* schema;
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces just group the
    // items. A mistyped character is dropped in the same silent way and changes the data, which
    // matters most in rows that expect a rejection.
    const char* cbor; // hex, spaces ignored
    // False means that validate must throw ValidationError. It does not cover a schema that fails
    // to compile.
    bool valid;
};

// Makes GoogleTest print the row's name instead of the struct's bytes when it describes the
// parameter.
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

// Holds no state: every row compiles its own schema, so rows cannot influence each other and may
// run in any order.
class CddlValidatorTest : public testing::TestWithParam<Case> { };

TEST_P(CddlValidatorTest, AcceptsOrRejects)
{
    const Case& c = GetParam();
    // Stands outside the expectations on purpose: a mistake in a row's schema throws here and
    // fails the test, even for a row that expects a rejection.
    const CddlSchema schema = CddlSchema::compile(QString::fromUtf8(c.schema));
    const QByteArray data = QByteArray::fromHex(c.cbor);
    if (c.valid) {
        EXPECT_NO_THROW(schema.validate(data)) << c.schema << "\n" << c.cbor;
    } else {
        // Any other exception type fails the row. The schema and the hex text are added because
        // the table name alone does not show what was tried.
        EXPECT_THROW(schema.validate(data), ValidationError) << c.schema << "\n" << c.cbor;
    }
}

// The initial byte holds the major type in its top three bits, so "#7.22" is 7 * 32 + 22 = 246, or
// f6, which is null. Plain float takes each width, while float16, float32 and float64 insist on
// their own. In the redefined_prelude_name rows the schema's own any means uint for the first
// item, yet eb64url keeps the standard any inside tag 21 (d5) and so still takes the text 60. A
// redefinition must therefore not leak into the other standard names.
const Case kPrelude[] = {
    { "uint_zero", "x = uint", "00", true },
    { "uint_large", "x = uint", "1b ffffffffffffffff", true },
    { "uint_rejects_nint", "x = uint", "20", false },
    { "nint", "x = nint", "20", true },
    { "nint_rejects_uint", "x = nint", "00", false },
    { "int_most_negative", "x = int", "3b ffffffffffffffff", true }, // -2^64
    { "int_rejects_float", "x = int", "f9 3c00", false },
    { "bstr", "x = bstr", "43 010203", true },
    { "bytes_alias", "x = bytes", "40", true },
    { "bstr_rejects_tstr", "x = bstr", "63 616263", false },
    { "tstr", "x = tstr", "63 616263", true },
    { "text_alias", "x = text", "60", true },
    { "tstr_rejects_bstr", "x = tstr", "43 616263", false },
    { "bool_false", "x = bool", "f4", true },
    { "bool_true", "x = bool", "f5", true },
    { "bool_rejects_null", "x = bool", "f6", false },
    { "bool_rejects_int", "x = bool", "01", false },
    { "true", "x = true", "f5", true },
    { "true_rejects_false", "x = true", "f4", false },
    { "false", "x = false", "f4", true },
    { "nil", "x = nil", "f6", true },
    { "null", "x = null", "f6", true },
    { "nil_rejects_undefined", "x = nil", "f7", false },
    { "undefined", "x = undefined", "f7", true },
    { "float_half", "x = float", "f9 3c00", true },
    { "float_single", "x = float", "fa 3f800000", true },
    { "float_double", "x = float", "fb 3ff0000000000000", true },
    { "float_rejects_int", "x = float", "01", false },
    { "float16_exact_width", "x = float16", "f9 3c00", true },
    { "float16_rejects_single", "x = float16", "fa 3f800000", false },
    { "float32", "x = float32", "fa 3f800000", true },
    { "float64_rejects_half", "x = float64", "f9 3c00", false },
    { "number_int", "x = number", "01", true },
    { "number_float", "x = number", "f9 3c00", true },
    { "number_rejects_text", "x = number", "60", false },
    { "redefined_prelude_name", "x = [any, eb64url]\nany = uint", "82 01 d5 60", true },
    { "redefined_prelude_name_rejects", "x = [any, eb64url]\nany = uint", "82 60 d5 60", false },
    { "any_map", "x = any", "a1 00 00", true },
    { "any_tagged", "x = any", "c1 01", true },
    { "tdate", "x = tdate", "c0 63 616263", true },
    { "tdate_rejects_untagged", "x = tdate", "63 616263", false },
    { "tdate_rejects_other_tag", "x = tdate", "c1 63 616263", false },
    { "uint_rejects_tagged_uint", "x = uint", "c1 01", false },
    { "bigint", "x = bigint", "c2 41 01", true },
    { "uri", "x = uri", "d8 20 61 61", true },
    { "major_type_simple", "x = #7.22", "f6", true },
    { "major_type_with_value", "x = #0.5", "05", true },
    { "major_type_with_value_rejects", "x = #0.5", "06", false },
    { "any_tag_number", "x = #6(uint)", "d8 64 01", true },
};
// The prefix keeps the tables apart in the test names: "empty", for example, is a row name in
// several of them. Each further table needs a prefix of its own.
INSTANTIATE_TEST_SUITE_P(Prelude, CddlValidatorTest, testing::ValuesIn(kPrelude),
    [](const auto& info) { return std::string(info.param.name); });

const Case kLiterals[] = {
    { "int", "x = 42", "18 2a", true },
    { "int_other", "x = 42", "18 2b", false },
    { "int_is_not_float", "x = 1", "f9 3c00", false },
    { "negative", "x = -1", "20", true },
    { "negative_large", "x = -1000", "39 03e7", true },
    { "hex_int", "x = 0x10", "10", true },
    { "binary_int", "x = 0b101", "05", true },
    { "max_uint", "x = 18446744073709551615", "1b ffffffffffffffff", true },
    { "float", "x = 1.5", "f9 3e00", true },
    { "float_any_width", "x = 1.5", "fb 3ff8000000000000", true },
    { "float_is_not_int", "x = 1.0", "01", false },
    { "float_exponent", "x = 1e2", "f9 5640", true },
    { "hexfloat", "x = 0x1.8p1", "f9 4200", true }, // 3.0
    { "text", "x = \"abc\"", "63 616263", true },
    { "text_other", "x = \"abc\"", "63 616264", false },
    { "text_is_not_bytes", "x = \"abc\"", "43 616263", false },
    { "text_escape", "x = \"a\\\"b\\u00e9\"", "65 61 22 62 c3a9", true },
    { "text_utf8", "x = \"\xc3\xa9\"", "62 c3a9", true },
    { "bytes_quoted", "x = 'abc'", "43 616263", true },
    { "bytes_quoted_is_not_text", "x = 'abc'", "63 616263", false },
    { "bytes_hex", "x = h'01 02 0a'", "43 01020a", true },
    { "bytes_hex_empty", "x = h''", "40", true },
    { "bytes_base64", "x = b64'AQID'", "43 010203", true },
    { "bytes_base64url", "x = b64'-_8'", "42 fbff", true },
};
INSTANTIATE_TEST_SUITE_P(Literals, CddlValidatorTest, testing::ValuesIn(kLiterals),
    [](const auto& info) { return std::string(info.param.name); });

// Two dots include the upper bound and three leave it out: 0a (10) fits 1..10 but not 1...10. In
// -2..2 the value 21 is -2, the lower bound itself, so the comparison has to work across the two
// integer encodings. The & operator turns a group into a choice of its values, so &colors accepts
// 1 or 2 and the names red and green play no part. In "[(uint) / tstr]" the parser cannot tell at
// the opening parenthesis whether a group or a type follows; the slash after it settles that.
const Case kRangesAndChoices[] = {
    { "range_low", "x = 1..10", "01", true },
    { "range_high", "x = 1..10", "0a", true },
    { "range_above", "x = 1..10", "0b", false },
    { "range_below", "x = 1..10", "00", false },
    { "range_exclusive_end", "x = 1...10", "0a", false },
    { "range_exclusive_inside", "x = 1...10", "09", true },
    { "range_negative", "x = -10..-1", "20", true },
    { "range_negative_rejects", "x = -10..-1", "00", false },
    { "range_crossing_zero", "x = -2..2", "21", true },
    { "range_float", "x = 0.0..1.0", "f9 3800", true },
    { "range_float_rejects_int", "x = 0.0..1.0", "00", false },
    { "range_hex_bounds", "x = 0x10..0x20", "18 20", true },
    { "range_named_bound", "x = 0..max\nmax = 5", "05", true },
    { "range_named_bound_rejects", "x = 0..max\nmax = 5", "06", false },
    { "range_full_uint", "x = 0..18446744073709551615", "1b ffffffffffffffff", true },
    { "choice_first", "x = uint / tstr", "01", true },
    { "choice_second", "x = uint / tstr", "60", true },
    { "choice_none", "x = uint / tstr", "f6", false },
    { "choice_of_literals", "x = 1 / 2 / \"three\"", "65 7468726565", true },
    { "choice_added", "x = uint\nx /= tstr", "60", true },
    { "choice_added_rejects", "x = uint\nx /= tstr", "f6", false },
    { "parenthesised_choice_in_group", "x = [(uint) / tstr]", "81 60", true },
    { "choice_in_parens", "x = [(uint / tstr)]", "81 60", true },
    { "enum", "x = &colors\ncolors = (red: 1, green: 2)", "02", true },
    { "enum_rejects", "x = &colors\ncolors = (red: 1, green: 2)", "03", false },
    { "enum_inline", "x = &(a: \"x\", b: \"y\")", "61 79", true },
};
INSTANTIATE_TEST_SUITE_P(RangesAndChoices, CddlValidatorTest, testing::ValuesIn(kRangesAndChoices),
    [](const auto& info) { return std::string(info.param.name); });

// Group entries are matched against the items in order, and the whole array must be used up. For
// "[* uint, uint]" with 82 01 02, a star that takes both items leaves nothing for the last uint,
// so the matcher must also try stopping after one. A repeated group counts whole rounds: 83 01 60
// 02 has one full pair and a stray 02, and fails. In unwrap_self_nested, ~tree puts the entries of
// tree into the same array, so 01, 02 and 03 are each taken by one further round.
const Case kArrays[] = {
    { "pair", "x = [uint, tstr]", "82 01 60", true },
    { "pair_too_short", "x = [uint, tstr]", "81 01", false },
    { "pair_too_long", "x = [uint, tstr]", "83 01 60 01", false },
    { "pair_wrong_order", "x = [uint, tstr]", "82 60 01", false },
    { "not_an_array", "x = [uint]", "a1 00 01", false },
    { "empty", "x = []", "80", true },
    { "empty_rejects_items", "x = []", "81 00", false },
    { "keys_are_names", "x = [length: uint, name: tstr]", "82 01 60", true },
    { "star_none", "x = [* uint]", "80", true },
    { "star_many", "x = [* uint]", "83 01 02 03", true },
    { "star_wrong_item", "x = [* uint]", "82 01 60", false },
    { "plus_none", "x = [+ uint]", "80", false },
    { "plus_one", "x = [+ uint]", "81 01", true },
    { "optional_absent", "x = [? uint, tstr]", "81 60", true },
    { "optional_present", "x = [? uint, tstr]", "82 01 60", true },
    { "n_m_below", "x = [2*3 uint]", "81 01", false },
    { "n_m_low", "x = [2*3 uint]", "82 01 02", true },
    { "n_m_high", "x = [2*3 uint]", "83 01 02 03", true },
    { "n_m_above", "x = [2*3 uint]", "84 01 02 03 04", false },
    { "star_m", "x = [*2 uint]", "83 01 02 03", false },
    { "n_star", "x = [2* uint]", "85 01 02 03 04 05", true },
    { "n_star_below", "x = [2* uint]", "81 01", false },
    { "backtracking", "x = [* uint, uint]", "82 01 02", true },
    { "group_repeated", "x = [* pair]\npair = (uint, tstr)", "84 01 60 02 60", true },
    { "group_repeated_partial", "x = [* pair]\npair = (uint, tstr)", "83 01 60 02", false },
    { "group_inline", "x = [uint, (tstr, tstr)]", "83 01 60 60", true },
    { "group_choice", "x = [uint, uint // tstr]", "82 01 02", true },
    { "group_choice_second", "x = [uint, uint // tstr]", "81 60", true },
    { "group_choice_none", "x = [uint, uint // tstr]", "81 01", false },
    { "unwrap", "x = [~hdr, uint]\nhdr = [uint, uint]", "83 01 02 03", true },
    { "unwrap_rejects", "x = [~hdr, uint]\nhdr = [uint, uint]", "82 01 02", false },
    // A rule that unwraps itself compiles, validates and is freed again (no reference cycle).
    { "unwrap_self", "tree = [? (uint, ~tree)]", "80", true },
    { "unwrap_self_nested", "tree = [? (uint, ~tree)]", "83 01 02 03", true },
    { "unwrap_self_rejects", "tree = [? (uint, ~tree)]", "82 01 61 61", false },
    { "indefinite_length", "x = [* uint]", "9f 01 02 ff", true },
    { "recursive", "tree = [* tree]", "82 80 81 80", true },
    { "recursive_rejects", "tree = [* tree]", "82 80 81 01", false },
};
INSTANTIATE_TEST_SUITE_P(Arrays, CddlValidatorTest, testing::ValuesIn(kArrays),
    [](const auto& info) { return std::string(info.param.name); });

// Keys are compared by value, so 01 and 1801 are duplicates, as are "a" and its chunked form
// 7f6161ff, while 1, -2, "1" and h'31' are four different keys. A colon settles an entry once its
// key matches: with {? "a": uint, * tstr => any}, "a" with a text value fails and may not fall
// through to the second entry. A plain => allows that fall-through, and ^ => forbids it again. An
// optional group counts as a whole, so "a" without "b" is left over as an unexpected key.
const Case kMaps[] = {
    { "text_keys", "x = {\"a\": uint, ? \"b\": tstr}", "a2 6161 01 6162 60", true },
    { "optional_absent", "x = {\"a\": uint, ? \"b\": tstr}", "a1 6161 01", true },
    { "any_order", "x = {\"a\": uint, ? \"b\": tstr}", "a2 6162 60 6161 01", true },
    { "missing_key", "x = {\"a\": uint, ? \"b\": tstr}", "a1 6162 60", false },
    { "extra_key", "x = {\"a\": uint, ? \"b\": tstr}", "a2 6161 01 6163 60", false },
    { "wrong_value", "x = {\"a\": uint}", "a1 6161 60", false },
    { "duplicate_key", "x = {\"a\": uint}", "a2 6161 01 6161 02", false },
    { "duplicate_key_any_map", "x = {* any => any}", "a2 6161 01 6161 02", false },
    { "duplicate_key_other_encoding", "x = {* any => any}", "a2 01 00 1801 00", false },
    { "duplicate_key_indefinite_text", "x = {* any => any}", "a2 6161 00 7f6161ff 00", false },
    { "similar_keys", "x = {* any => any}", "a4 01 00 21 00 6131 00 4131 00", true },
    { "not_a_map", "x = {\"a\": uint}", "82 6161 01", false },
    { "bareword_key", "x = {a: uint}", "a1 6161 01", true },
    { "int_keys", "x = {1: uint, 2: tstr}", "a2 01 01 02 60", true },
    { "int_keys_missing", "x = {1: uint, 2: tstr}", "a1 01 01", false },
    { "int_key_is_not_text", "x = {1: uint}", "a1 6131 01", false },
    { "negative_int_key", "x = {-1: uint}", "a1 20 01", true },
    { "parenthesised_key", "x = {+ (tstr / int) => uint}", "a2 6161 01 01 02", true },
    { "parenthesised_key_rejects", "x = {+ (tstr / int) => uint}", "a1 f6 01", false },
    { "arrow_key", "x = {\"a\" => uint}", "a1 6161 01", true },
    { "empty", "x = {}", "a0", true },
    { "empty_rejects_entries", "x = {}", "a1 00 00", false },
    { "star_type_keys", "x = {* tstr => uint}", "a2 6161 01 6162 02", true },
    { "star_type_keys_none", "x = {* tstr => uint}", "a0", true },
    { "star_type_keys_wrong_value", "x = {* tstr => uint}", "a1 6161 60", false },
    { "star_type_keys_wrong_key", "x = {* tstr => uint}", "a1 01 01", false },
    { "plus_int_keys", "x = {+ int => tstr}", "a0", false },
    { "n_m_entries", "x = {1*2 tstr => uint}", "a3 6161 01 6162 02 6163 03", false },
    { "cut_settles_key", "x = {? \"a\": uint, * tstr => any}", "a1 6161 60", false },
    { "no_cut_falls_through", "x = {? \"a\" => uint, * tstr => any}", "a1 6161 60", true },
    { "caret_cut", "x = {? \"a\" ^ => uint, * tstr => any}", "a1 6161 60", false },
    { "group_rule", "x = {hdr, \"c\": uint}\nhdr = (\"a\": uint, \"b\": uint)", "a3 6161 01 6162 02 6163 03",
        true },
    { "group_rule_missing", "x = {hdr, \"c\": uint}\nhdr = (\"a\": uint, \"b\": uint)", "a2 6161 01 6163 03",
        false },
    { "group_choice_first", "x = {\"a\": uint // \"b\": tstr}", "a1 6161 01", true },
    { "group_choice_second", "x = {\"a\": uint // \"b\": tstr}", "a1 6162 60", true },
    { "group_choice_both", "x = {\"a\": uint // \"b\": tstr}", "a2 6161 01 6162 60", false },
    { "group_choice_mixed", "x = {\"a\": uint // \"b\": tstr}", "a1 6161 60", false },
    { "group_choice_added", "x = {g}\ng = (\"a\": uint)\ng //= (\"b\": tstr)", "a1 6162 60", true },
    { "optional_group", "x = {? (\"a\": uint, \"b\": uint)}", "a1 6161 01", false },
    { "optional_group_whole", "x = {? (\"a\": uint, \"b\": uint)}", "a2 6161 01 6162 02", true },
    { "indefinite_length", "x = {\"a\": uint}", "bf 6161 01 ff", true },
    { "nested", "x = {\"m\": {\"n\": [* uint]}}", "a1 616d a1 616e 82 01 02", true },
    { "nested_rejects", "x = {\"m\": {\"n\": [* uint]}}", "a1 616d a1 616e 82 01 60", false },
};
INSTANTIATE_TEST_SUITE_P(Maps, CddlValidatorTest, testing::ValuesIn(kMaps),
    [](const auto& info) { return std::string(info.param.name); });

// For strings .size counts bytes, so the single letter c3a9 has size 2; for uint it limits the
// value to what fits, so 255 passes .size 1 and 256 does not. .cbor wants exactly one item inside
// the byte string, whereas .cborseq matches a run of items as if they were an array. .bits numbers
// from the least significant bit: 05 sets bits 0 and 2, both listed in flags, but 02 sets bit 1,
// which is not. A .regexp must cover the whole text, so "ab1" fails [a-z]+.
const Case kControls[] = {
    { "size_bstr", "x = bstr .size 4", "44 01020304", true },
    { "size_bstr_short", "x = bstr .size 4", "43 010203", false },
    { "size_range", "x = bstr .size (1..2)", "42 0102", true },
    { "size_range_empty", "x = bstr .size (1..2)", "40", false },
    { "size_tstr_counts_bytes", "x = tstr .size 2", "62 c3a9", true },
    { "size_named", "x = bstr .size n\nn = 2", "42 0102", true },
    { "size_uint_fits", "x = uint .size 1", "18 ff", true },
    { "size_uint_too_large", "x = uint .size 1", "19 0100", false },
    { "size_target_kind", "x = bstr .size 1", "61 61", false },
    { "cbor", "x = bstr .cbor [uint]", "42 81 01", true },
    { "cbor_wrong_content", "x = bstr .cbor [uint]", "42 81 60", false },
    { "cbor_not_well_formed", "x = bstr .cbor [uint]", "42 82 01", false },
    { "cbor_trailing_bytes", "x = bstr .cbor [uint]", "43 81 01 00", false },
    { "cbor_empty", "x = bstr .cbor any", "40", false },
    { "cbor_named_rule", "x = bstr .cbor y\ny = {\"a\": uint}", "44 a1 6161 01", true },
    { "cborseq", "x = bstr .cborseq [* uint]", "43 01 02 03", true },
    { "cborseq_rejects", "x = bstr .cborseq [* uint]", "42 01 60", false },
    { "lt", "x = uint .lt 10", "09", true },
    { "lt_equal", "x = uint .lt 10", "0a", false },
    { "le", "x = uint .le 10", "0a", true },
    { "gt", "x = int .gt -1", "20", false },
    { "ge", "x = int .ge -1", "20", true },
    { "eq", "x = tstr .eq \"a\"", "61 61", true },
    { "eq_rejects", "x = tstr .eq \"a\"", "61 62", false },
    { "ne", "x = uint .ne 0", "00", false },
    { "regexp", "x = tstr .regexp \"[a-z]+\"", "63 616263", true },
    { "regexp_is_anchored", "x = tstr .regexp \"[a-z]+\"", "63 616231", false },
    { "bits", "x = uint .bits flags\nflags = &(a: 0, b: 2)", "05", true },
    { "bits_unknown_bit", "x = uint .bits flags\nflags = &(a: 0, b: 2)", "02", false },
    { "bits_bytes", "x = bstr .bits (0..3)", "41 0f", true },
    { "bits_bytes_rejects", "x = bstr .bits (0..3)", "41 10", false },
    { "and", "x = uint .and (0..5)", "06", false },
    { "within", "x = uint .within (0..5)", "05", true },
    { "default", "x = {? \"a\": uint .default 3}", "a0", true },
};
INSTANTIATE_TEST_SUITE_P(Controls, CddlValidatorTest, testing::ValuesIn(kControls),
    [](const auto& info) { return std::string(info.param.name); });

// Comments may stand wherever whitespace may.
const Case kComments[] = {
    { "everywhere",
        "; leading comment\n"
        "x = { ; after the brace\n"
        "  \"a\": uint, ; after an entry\n"
        "  ; a line of its own\n"
        "  ? \"b\": tstr ; last\n"
        "} ; trailing\n"
        "; at the end without a line break",
        "a1 6161 01", true },
    { "semicolon_in_string", "x = \"a;b\" ; not part of the string", "63 613b62", true },
};
// The "everywhere" row ends inside a comment, so the end of the schema has to close a comment just
// as a line feed does. In the other row the semicolon belongs to the three-byte text.
INSTANTIATE_TEST_SUITE_P(Comments, CddlValidatorTest, testing::ValuesIn(kComments),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that are not exactly one well-formed data item fail whatever the schema.
const Case kNotWellFormed[] = {
    { "empty", "x = any", "", false },
    { "truncated_array", "x = any", "82 01", false },
    { "truncated_string", "x = any", "63 6161", false },
    { "trailing_bytes", "x = any", "01 00", false },
    { "lone_break", "x = any", "ff", false },
    { "reserved_additional_info", "x = any", "1c", false },
    { "invalid_utf8", "x = any", "62 c328", false },
    { "map_odd_items", "x = any", "bf 01 ff", false },
    { "tag_without_content", "x = any", "c1", false },
    { "too_deep", "x = any",
        "8181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181"
        "8181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181"
        "8181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181"
        "8181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181"
        "8181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181818181"
        "00",
        false },
};
// These rows use any, which takes every data item, so a rejection cannot come from a type
// mismatch. The last row is complete CBOR and fails for its depth alone.
INSTANTIATE_TEST_SUITE_P(NotWellFormed, CddlValidatorTest, testing::ValuesIn(kNotWellFormed),
    [](const auto& info) { return std::string(info.param.name); });

// Turns the outcome into one string that can be compared: the error text, or a marker when the
// data passes. An exception that is not a ValidationError goes through to the test and fails it.
QString validation_message(const char* schema, const char* hex)
{
    try {
        // The temporary schema lives until the end of this statement, so it outlasts the
        // validation.
        CddlSchema::compile(QString::fromUtf8(schema)).validate(QByteArray::fromHex(hex));
    } catch (const ValidationError& e) {
        return QString::fromUtf8(e.what());
    }
    // Differs from every expected text, so data that is wrongly accepted shows up as a plain
    // mismatch.
    return QStringLiteral("<accepted>");
}

// In a path, $ is the root item, ["key"] a step into a map and [n] a step into an array, counted
// from 0. The rule in parentheses is the one that states the unmet expectation, here entry and not
// top; an extra key or item has no such rule, so none is named.
TEST(CddlValidationMessage, NamesPathExpectationAndRule)
{
    const char* schema = "top = {\"list\": [* entry]}\nentry = {\"id\": uint, ? \"name\": tstr}";
    // {"list": [{"id": 1}, {"id": "two"}]}
    EXPECT_EQ(validation_message(schema, "a1 646c697374 82 a1 626964 01 a1 626964 63 74776f"),
        QStringLiteral("CBOR does not match the schema at $[\"list\"][1][\"id\"]: expected uint, got text "
                       "string \"two\" (rule entry)"));
    // {"list": [{"id": 1, "x": 2}]}
    EXPECT_EQ(validation_message(schema, "a1 646c697374 81 a2 626964 01 6178 02"),
        QStringLiteral(
            "CBOR does not match the schema at $[\"list\"][0][\"x\"]: the key text string \"x\" is not "
            "allowed here"));
    // {"list": [{}]}
    EXPECT_EQ(validation_message(schema, "a1 646c697374 81 a0"),
        QStringLiteral(
            "CBOR does not match the schema at $[\"list\"][0]: missing \"id\": uint (rule entry)"));
    // The index is that of the first surplus item: 83 01 02 03 has items 0, 1 and 2, and the
    // schema has used up 0 and 1.
    EXPECT_EQ(validation_message("x = [uint, uint]", "83 01 02 03"),
        QStringLiteral(
            "CBOR does not match the schema at $[2]: unexpected item unsigned integer 3, the array has more "
            "items than allowed"));
    // A missing item has no index of its own, so the path stops at the array, which here is the
    // root.
    EXPECT_EQ(validation_message("x = [uint, tstr]", "81 01"),
        QStringLiteral("CBOR does not match the schema at $: the array ends before tstr (rule x)"));
    // A repeated key is reported by byte offset instead of path. Counting from 0, a2 is byte 0,
    // the first entry takes bytes 1 to 3, and the second "a" begins at byte 4.
    EXPECT_EQ(validation_message("x = {* tstr => any}", "a2 6161 01 6161 02"),
        QStringLiteral("invalid CBOR at byte 4: duplicate map key text string \"a\""));
    // The offset is where the missing item should have begun: the two bytes present are 0 and 1.
    EXPECT_EQ(validation_message("x = uint", "82 01"),
        QStringLiteral("not well-formed CBOR at byte 2: Unexpected end of input data (more bytes needed)"));
}

TEST(CddlValidationMessage, RuleAndGroupChoice)
{
    // The first rule is the root, so a is used when the caller names no rule. The group g is
    // unused by the others and serves as a name that exists but is not a type.
    const CddlSchema schema = CddlSchema::compile(QStringLiteral("a = [b]\nb = uint\ng = (c: uint)"));
    EXPECT_EQ(schema.root(), QStringLiteral("a"));
    EXPECT_NO_THROW(schema.validate(QByteArray::fromHex("05"), QStringLiteral("b")));
    // The root rule would accept this array; naming b replaces the root and does not add to it.
    EXPECT_THROW(schema.validate(QByteArray::fromHex("81 05"), QStringLiteral("b")), ValidationError);
    // A wrong rule name is the caller's mistake and not a fault in the data, hence a different
    // exception type.
    EXPECT_THROW(schema.validate(QByteArray::fromHex("05"), QStringLiteral("nope")), std::invalid_argument);
    // A group describes entries of a map or an array, so a single data item cannot be checked
    // against it.
    EXPECT_THROW(schema.validate(QByteArray::fromHex("05"), QStringLiteral("g")), std::invalid_argument);
}

// Nesting is bounded so that deep data cannot exhaust the stack; up to the bound it works.
TEST(CddlValidationLimits, NestingDepth)
{
    // The rule refers to itself and so allows any depth, which leaves the validator's own limit as
    // the sole reason for a rejection.
    const CddlSchema schema = CddlSchema::compile(QStringLiteral("tree = [* tree] / uint"));
    // Each 81 opens an array of one item, so this is the integer 0 inside 64 arrays. The next line
    // adds one more array and must fail, which fixes the limit exactly.
    EXPECT_NO_THROW(schema.validate(QByteArray::fromHex(QByteArray("81").repeated(64) + "00")));
    EXPECT_THROW(schema.validate(QByteArray::fromHex(QByteArray("81").repeated(65) + "00")), ValidationError);

    // Here the schema text is nested as well, so the parser is tested at a depth that data may
    // still reach.
    const QString deepSchema
        = QStringLiteral("x = ") + QString(60, u'[') + QStringLiteral("uint") + QString(60, u']');
    EXPECT_NO_THROW(
        CddlSchema::compile(deepSchema).validate(QByteArray::fromHex(QByteArray("81").repeated(60) + "00")));
    // Parentheses add no level to the data, so this strains the parser alone. The two schemas show
    // that 60 brackets work and 400 parentheses do not; they do not fix the exact limit.
    const QString tooDeep
        = QStringLiteral("x = ") + QString(400, u'(') + QStringLiteral("uint") + QString(400, u')');
    // The error must come from compile, before there is any data to check.
    EXPECT_THROW(CddlSchema::compile(tooDeep), quillark::pelcap::CddlSyntaxError);
}

// A schema whose rules refer to each other without consuming data fails cleanly.
TEST(CddlValidationLimits, LeftRecursionGivesUp)
{
    // To check a, the validator tries b, which tries a again on the same item, so the data never
    // runs out and cannot end the recursion. Each rule also has an alternative of its own, which
    // is why this compiles while the plain pair "a = b" and "b = a" is a syntax error.
    const CddlSchema schema = CddlSchema::compile(QStringLiteral("a = b / uint\nb = a / tstr"));
    // f6 is null, which is neither uint nor tstr, so no alternative can match and end the search
    // early.
    EXPECT_THROW(schema.validate(QByteArray::fromHex("f6")), ValidationError);
}

} // namespace
