// Recursive-descent parser for the CDDL grammar of RFC 8610 (appendix B), followed by a
// link step that resolves names and checks what can only be checked with every rule known.

#include "pelcap/cddl/cddl_ast.h"
#include "pelcap/cddl/cddl_errors.h"
#include "pelcap/cddl/cddl_prelude.h"

#include <cmath>
#include <functional>
#include <set>

namespace quillark::pelcap::cddl {

// Relies on make_int storing a negative number n as the magnitude -1 - n, so a growing magnitude
// moves away from zero on both sides. For -5 and -3 the magnitudes are 4 and 2: less is false,
// a.negative is true, and the result is -1.
int compare(const BigInt& a, const BigInt& b)
{
    // make_int never marks zero as negative, so differing signs settle the order alone. The
    // magnitudes could not be compared here anyway, since the two signs encode them differently.
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    if (a.magnitude == b.magnitude)
        return 0;
    const bool less = a.magnitude < b.magnitude;
    // For negative values a larger magnitude is a smaller number.
    return (less != a.negative) ? -1 : 1;
}

namespace {

// Counts active Nest guards, not brackets. An array directly inside an array costs three of them:
// one in parse_group_entry, one in parse_type2 and one in parse_group.
constexpr int kMaxNesting = 200; // brackets, parentheses and controls inside one another

// CDDL counts '@', '_' and '$' as letters in names, so they may also start one. Characters outside
// ASCII are not accepted.
bool is_ealpha(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@' || c == '_' || c == '$';
}
bool is_digit(char16_t c)
{
    return c >= '0' && c <= '9';
}
bool is_hex(char16_t c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked is_hex first. Any other character falls through to the last line
// and gives a meaningless number.
int hex_value(char16_t c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

void position_of(const QString& text, int pos, int& line, int& column)
{
    line = 1;
    column = 1;
    for (int i = 0; i < pos && i < text.size(); ++i) {
        if (text.at(i) == u'\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

// Reads the text with a single cursor, p. A parse method starts on the first character of its
// construct and leaves p just behind the last one, giving back whitespace it only looked past.
// Names are stored as written and get their rule index from the Linker later. The first error
// throws and there is no recovery, so the output containers may be partly filled by then.
class Parser {
public:
    // The text, the rule list and the index are held by reference, so they must outlive the
    // parser. Rules are appended to the list, and the index maps a name to its position there.
    Parser(const QString& text, std::vector<Rule>& rules, std::map<QString, int>& index, bool prelude)
        : s(text)
        , rules(rules)
        , index(index)
        , prelude(prelude)
    {
    }

    // A text holding only whitespace and comments is refused, because the first rule serves as the
    // root of the schema and there must be one.
    void parse_rules()
    {
        skip_s();
        if (at_end())
            error(p, QStringLiteral("expected a rule, the schema is empty"));
        while (!at_end()) {
            parse_rule();
            skip_s();
        }
    }

    [[noreturn]] void error(int pos, const QString& message) const
    {
        int line = 0;
        int column = 0;
        position_of(s, pos, line, column);
        throw CddlSyntaxError(line, column, message);
    }

private:
    const QString& s;
    std::vector<Rule>& rules;
    std::map<QString, int>& index;
    // Copied into each rule by add_rule. The Linker uses it to choose the name table for lookups
    // and the text in which error positions are counted.
    bool prelude;
    int p = 0;
    int depth = 0;

    // Scope guard for the recursive methods. It bounds the call stack on deeply nested input, and
    // the destructor lowers the count on every normal return, including early ones.
    struct Nest {
        Parser& parser;
        explicit Nest(Parser& pr)
            : parser(pr)
        {
            if (++parser.depth > kMaxNesting)
                parser.error(parser.p, QStringLiteral("nesting deeper than %1 levels").arg(kMaxNesting));
        }
        ~Nest() { --parser.depth; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

    bool at_end() const { return p >= s.size(); }
    // Yields 0 past the end, so lookahead needs no bounds checks. A NUL character in the text
    // looks the same, which is why loops that consume arbitrary characters test at_end() instead.
    char16_t peek(int k = 0) const { return p + k < s.size() ? s.at(p + k).unicode() : char16_t(0); }
    // Does not move p. Near the end of the text peek gives 0, which matches no character of the
    // literal, so a partial match fails.
    bool looking_at(const char* lit) const
    {
        for (int i = 0; lit[i]; ++i)
            if (peek(i) != char16_t(lit[i]))
                return false;
        return true;
    }
    void expect(char16_t c, const char* what)
    {
        if (peek() != c)
            error(p, QStringLiteral("expected %1").arg(QLatin1String(what)));
        ++p;
    }
    QString describe_here() const
    {
        if (at_end())
            return QStringLiteral("end of schema");
        return QStringLiteral("'%1'").arg(s.at(p));
    }

    void skip_s()
    {
        while (!at_end()) {
            const char16_t c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++p;
            } else if (c == ';') {
                // Stops on the line break and leaves it to the whitespace branch. A comment on the
                // last line may end with the text.
                while (!at_end() && peek() != '\n')
                    ++p;
            } else {
                break;
            }
        }
    }

    // Source text from the given position to p, with each run of whitespace reduced to one space,
    // so a construct written over several lines reads as one.
    QString span(int from) const { return s.mid(from, p - from).simplified(); }

    // Both prefixes begin with a letter and would otherwise read as the names "h" and "b64". The
    // quote directly behind them is what makes them byte strings.
    bool at_bytes_prefix() const { return (peek() == 'h' && peek(1) == '\'') || looking_at("b64'"); }
    bool at_value_start() const
    {
        const char16_t c = peek();
        return is_digit(c) || c == '-' || c == '"' || c == '\'' || at_bytes_prefix();
    }

    // A name may contain dots and dashes but not end in one. This makes "a..b" a single name, so a
    // range that starts with a name needs a space before the dots.
    QString parse_id()
    {
        const int start = p;
        if (!is_ealpha(peek()))
            error(p, QStringLiteral("expected a name, found %1").arg(describe_here()));
        ++p;
        for (;;) {
            const char16_t c = peek();
            if (is_ealpha(c) || is_digit(c)) {
                ++p;
                continue;
            }
            if (c == '-' || c == '.') {
                // Looks past the whole run of dots and dashes and takes it only if a letter or
                // digit follows. In "foo- " the name is "foo" and the dash stays unread.
                int k = 0;
                while (peek(k) == '-' || peek(k) == '.')
                    ++k;
                if (is_ealpha(peek(k)) || is_digit(peek(k))) {
                    p += k;
                    continue;
                }
            }
            break;
        }
        return s.mid(start, p - start);
    }

    // Called right after a name has been read, so that '<' gets a clear message instead of a
    // complaint about an unexpected character further on.
    void refuse_generics()
    {
        if (peek() == '<')
            error(p, QStringLiteral("generic parameters are not supported"));
    }

    // uint = DIGIT1 *DIGIT / "0x" 1*HEXDIG / "0b" 1*BINDIG / "0"
    quint64 parse_uint()
    {
        // The prefix counts only when a digit of its base follows. Otherwise the base stays 10 and
        // just the leading "0" is read.
        const int start = p;
        int base = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X') && is_hex(peek(2))) {
            base = 16;
            p += 2;
        } else if (peek() == '0' && (peek(1) == 'b' || peek(1) == 'B')
            && (peek(2) == '0' || peek(2) == '1')) {
            base = 2;
            p += 2;
        }
        if (!(base == 16 ? is_hex(peek()) : is_digit(peek())))
            error(p, QStringLiteral("expected a number"));
        quint64 value = 0;
        for (;;) {
            const char16_t c = peek();
            int d = -1;
            if (base == 16 && is_hex(c))
                d = hex_value(c);
            else if (base == 10 && is_digit(c))
                d = c - '0';
            else if (base == 2 && (c == '0' || c == '1'))
                d = c - '0';
            if (d < 0)
                break;
            // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
            // far in base 10, a final 5 gives exactly the largest 64-bit value and passes, while a
            // final 6 lowers the limit to 1844674407370955160 and is refused.
            if (value > (~quint64(0) - quint64(d)) / quint64(base))
                error(start, QStringLiteral("number too large"));
            value = value * quint64(base) + quint64(d);
            ++p;
        }
        return value;
    }

    // Whether the number is an integer or a float shows only after its digits, so each form is
    // scanned first and then read again from a saved position once the kind is known.
    Literal parse_number()
    {
        const int start = p;
        const bool negative = peek() == '-';
        if (negative)
            ++p;
        if (!is_digit(peek()))
            error(p, QStringLiteral("expected a number"));
        Literal lit;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            // Hexadecimal integer, or hexfloat such as 0x1.8p3.
            const int hexStart = p;
            const quint64 intPart = parse_uint();
            // The dot must have a hexadecimal digit behind it. In "0x1..0x5" a second dot follows,
            // so 0x1 ends here as an integer and the dots are left for the range operator.
            if ((peek() == '.' && is_hex(peek(1))) || peek() == 'p' || peek() == 'P') {
                // Goes back to just after "0x" to collect the digits again as a double, because
                // the fraction digits continue the same mantissa.
                p = hexStart + 2;
                double mantissa = 0.0;
                while (is_hex(peek()))
                    mantissa = mantissa * 16 + hex_value(peek()), ++p;
                int scale = 0;
                if (peek() == '.') {
                    ++p;
                    if (!is_hex(peek()))
                        error(p, QStringLiteral("expected hexadecimal digits"));
                    // Fraction digits are appended as if there were no point, and scale takes back
                    // four bits for each. For 0x1.8p3 the mantissa is 24 and scale is -4, so
                    // ldexp(24, 3 - 4) gives 12.
                    while (is_hex(peek()))
                        mantissa = mantissa * 16 + hex_value(peek()), scale -= 4, ++p;
                }
                if (peek() != 'p' && peek() != 'P')
                    error(p, QStringLiteral("expected 'p' and an exponent in a hexadecimal float"));
                ++p;
                bool expNegative = false;
                if (peek() == '+' || peek() == '-')
                    expNegative = peek() == '-', ++p;
                if (!is_digit(peek()))
                    error(p, QStringLiteral("expected an exponent"));
                int exponent = 0;
                while (is_digit(peek())) {
                    // The cap keeps the int from overflowing on a long exponent. It lies far
                    // beyond the range of a double, where ldexp already gives infinity or zero for
                    // ordinary mantissas.
                    exponent = std::min(exponent * 10 + (peek() - '0'), 100000);
                    ++p;
                }
                lit.kind = Literal::Kind::Float;
                lit.floatValue = std::ldexp(mantissa, (expNegative ? -exponent : exponent) + scale);
                if (negative)
                    lit.floatValue = -lit.floatValue;
                return lit;
            }
            return make_int(negative, intPart, start);
        }
        if (peek() == '0' && (peek(1) == 'b' || peek(1) == 'B'))
            return make_int(negative, parse_uint(), start);
        const int digits = p;
        while (is_digit(peek()))
            ++p;
        bool isFloat = false;
        // A dot without a digit behind it is not a fraction. That keeps "1..5" a range from 1 to 5
        // and leaves the dot of a control operator alone.
        if (peek() == '.' && is_digit(peek(1))) {
            isFloat = true;
            ++p;
            while (is_digit(peek()))
                ++p;
        }
        if ((peek() == 'e' || peek() == 'E')
            && (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            isFloat = true;
            // Skips the 'e' together with the sign or first digit behind it. The condition above
            // has made sure that at least one exponent digit is there.
            p += 2;
            while (is_digit(peek()))
                ++p;
        }
        if (isFloat) {
            bool ok = false;
            lit.kind = Literal::Kind::Float;
            // Converts from start, so the minus sign is part of the text. A value too large for a
            // double clears ok and is reported as out of range.
            lit.floatValue = s.mid(start, p - start).toLatin1().toDouble(&ok);
            if (!ok)
                error(start, QStringLiteral("number out of range"));
            return lit;
        }
        const int end = p;
        // Reads the same digits again through parse_uint for its overflow check. It stops at the
        // same place, so p ends where the scan left it.
        p = digits;
        const quint64 magnitude = parse_uint();
        p = end;
        return make_int(negative, magnitude, start);
    }

    Literal make_int(bool negative, quint64 magnitude, int start) const
    {
        Literal lit;
        lit.kind = Literal::Kind::Int;
        // Uses CBOR's form for negative integers, -1 - n: the literal -5 is stored as negative
        // with magnitude 4. "-0" becomes plain zero, as subtracting 1 from it would wrap around.
        if (negative && magnitude != 0) {
            lit.intValue.negative = true;
            lit.intValue.magnitude = magnitude - 1;
        } else {
            lit.intValue.magnitude = magnitude;
        }
        (void)start;
        return lit;
    }

    // Escapes as in JSON; other escaped characters stand for themselves.
    void append_escape(QString& out)
    {
        // Entered with p on the backslash. That position is kept so that an escape cut off by the
        // end of the text or a line break is reported where it began.
        const int at = p;
        ++p; // backslash
        const char16_t c = peek();
        if (at_end() || c == '\n')
            error(at, QStringLiteral("unterminated escape"));
        ++p;
        switch (c) {
        case 'n':
            out += u'\n';
            return;
        case 't':
            out += u'\t';
            return;
        case 'r':
            out += u'\r';
            return;
        case 'b':
            out += u'\b';
            return;
        case 'f':
            out += u'\f';
            return;
        case 'u': {
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                if (!is_hex(peek()))
                    error(p, QStringLiteral("expected four hexadecimal digits after \\u"));
                unit = char16_t(unit * 16 + hex_value(peek()));
                ++p;
            }
            out += QChar(unit);
            return;
        }
        default:
            out += QChar(c);
        }
    }

    // Starts on the opening quote and returns the content as UTF-8. Text strings pass false for
    // allowNewline; quoted byte strings pass true and may run over several lines.
    QByteArray parse_quoted(char16_t quote, bool allowNewline)
    {
        const int start = p;
        ++p;
        QString out;
        for (;;) {
            if (at_end())
                error(start, QStringLiteral("unterminated string"));
            const char16_t c = peek();
            if (c == quote) {
                ++p;
                break;
            }
            if (c == '\\') {
                append_escape(out);
                continue;
            }
            if ((c == '\n' || c == '\r') && !allowNewline)
                error(p, QStringLiteral("line break inside a text string"));
            // Applies to characters written directly. The same ones can still be given as escapes,
            // since append_escape adds its result without passing through this test.
            if (c < 0x20 && c != '\n' && c != '\r' && c != '\t')
                error(p, QStringLiteral("control character inside a string"));
            out += QChar(c);
            ++p;
        }
        // UTF-8 cannot represent a surrogate half standing alone, so conversion would silently
        // alter the string. U+FFFD is refused as well, as decoders put it in place of bytes they
        // could not read; this also rules out writing it on purpose.
        if (out.contains(QChar(0xFFFD)) || [&] {
                for (int i = 0; i < out.size(); ++i)
                    if (out.at(i).isSurrogate()) {
                        if (out.at(i).isHighSurrogate() && i + 1 < out.size()
                            && out.at(i + 1).isLowSurrogate()) {
                            ++i;
                            continue;
                        }
                        return true;
                    }
                return false;
            }())
            error(start, QStringLiteral("string is not valid Unicode"));
        return out.toUtf8();
    }

    // Expects at_value_start() to hold. The first characters pick the form, and what is neither
    // quoted nor prefixed goes to parse_number.
    Literal parse_value()
    {
        Literal lit;
        const char16_t c = peek();
        if (c == '"') {
            lit.kind = Literal::Kind::Text;
            lit.bytes = parse_quoted('"', false);
            return lit;
        }
        if (c == '\'') {
            lit.kind = Literal::Kind::Bytes;
            lit.bytes = parse_quoted('\'', true);
            return lit;
        }
        if (c == 'h' && peek(1) == '\'') {
            const int start = p;
            p += 2;
            lit.kind = Literal::Kind::Bytes;
            // Holds the first digit of a pair, or -1 between pairs. Whitespace does not reset it,
            // so "h'4 1'" is the single byte 0x41. A digit left over at the closing quote is an
            // error.
            int nibble = -1;
            for (;;) {
                if (at_end())
                    error(start, QStringLiteral("unterminated byte string"));
                const char16_t d = peek();
                if (d == '\'') {
                    ++p;
                    break;
                }
                if (d == ' ' || d == '\t' || d == '\n' || d == '\r') {
                    ++p;
                    continue;
                }
                if (!is_hex(d))
                    error(p, QStringLiteral("expected a hexadecimal digit in h'...'"));
                if (nibble < 0) {
                    nibble = hex_value(d);
                } else {
                    lit.bytes.append(char(nibble * 16 + hex_value(d)));
                    nibble = -1;
                }
                ++p;
            }
            if (nibble >= 0)
                error(start, QStringLiteral("odd number of hexadecimal digits in h'...'"));
            return lit;
        }
        if (looking_at("b64'")) {
            const int start = p;
            p += 4;
            QByteArray encoded;
            for (;;) {
                if (at_end())
                    error(start, QStringLiteral("unterminated byte string"));
                const char16_t d = peek();
                ++p;
                if (d == '\'')
                    break;
                if (d == ' ' || d == '\t' || d == '\n' || d == '\r')
                    continue;
                // is_ealpha also admits '@' and '$', which belong to neither base64 alphabet, so
                // they are excluded again. The '_' it admits is wanted for the URL form.
                if (!(is_ealpha(d) || is_digit(d) || d == '+' || d == '/' || d == '-' || d == '=') || d == '@'
                    || d == '$')
                    error(p - 1, QStringLiteral("expected a base64 character in b64'...'"));
                encoded.append(char(d));
            }
            // A single '-' or '_' selects the URL alphabet for the whole string. Mixing it with
            // '+' or '/' then fails in the decoder, which is told to stop on errors.
            const bool url = encoded.contains('-') || encoded.contains('_');
            // Four characters carry three bytes, so a remainder of two or three still encodes
            // something, but one leftover character has only six bits and cannot make a byte.
            if (encoded.size() % 4 == 1)
                error(start, QStringLiteral("invalid base64 in b64'...'"));
            auto decoded = QByteArray::fromBase64Encoding(encoded,
                (url ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
                    | QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                error(start, QStringLiteral("invalid base64 in b64'...'"));
            lit.kind = Literal::Kind::Bytes;
            lit.bytes = decoded.decoded;
            return lit;
        }
        return parse_number();
    }

    // Parses one operand with no operator or choice around it. Values are tested before names
    // because the byte string prefixes start with letters.
    Type2 parse_type2()
    {
        Nest nest(*this);
        Type2 t;
        t.pos = p;
        const char16_t c = peek();
        if (at_value_start()) {
            t.kind = Type2::Kind::Value;
            t.literal = parse_value();
            return t;
        }
        switch (c) {
        case '(':
            ++p;
            skip_s();
            t.kind = Type2::Kind::Paren;
            t.type = std::make_shared<Type>(parse_type());
            skip_s();
            expect(')', "')'");
            return t;
        case '{':
            ++p;
            t.kind = Type2::Kind::Map;
            t.group = std::make_shared<Group>(parse_group('}'));
            return t;
        case '[':
            ++p;
            t.kind = Type2::Kind::Array;
            t.group = std::make_shared<Group>(parse_group(']'));
            return t;
        case '~':
            ++p;
            skip_s();
            t.kind = Type2::Kind::Unwrap;
            // Moves the position from the operator to the name, so that a later "undefined name"
            // error points at the name itself.
            t.pos = p;
            t.name = parse_id();
            refuse_generics();
            return t;
        case '&':
            ++p;
            skip_s();
            t.kind = Type2::Kind::Enum;
            if (peek() == '(') {
                ++p;
                t.group = std::make_shared<Group>(parse_group(')'));
            } else {
                t.pos = p;
                t.name = parse_id();
                refuse_generics();
            }
            return t;
        case '#':
            ++p;
            // A '#' with no digit behind it matches any data item. With a digit it names a major
            // type, as in "#7.25", where the major type is 7 and the argument 25.
            if (!is_digit(peek())) {
                t.kind = Type2::Kind::Any;
                return t;
            }
            t.major = peek() - '0';
            ++p;
            if (t.major > 7)
                error(p - 1, QStringLiteral("major type must be 0 to 7"));
            if (peek() == '.') {
                ++p;
                t.argument = parse_uint();
            }
            // Only major type 6, the tag, can enclose a type, as in "#6.32(tstr)". Without the
            // parenthesis even "#6.32" is kept as a plain major type.
            if (t.major == 6 && peek() == '(') {
                ++p;
                skip_s();
                t.kind = Type2::Kind::Tag;
                t.type = std::make_shared<Type>(parse_type());
                skip_s();
                expect(')', "')'");
                return t;
            }
            t.kind = Type2::Kind::Major;
            return t;
        default:
            break;
        }
        if (is_ealpha(c)) {
            t.kind = Type2::Kind::Name;
            t.name = parse_id();
            refuse_generics();
            return t;
        }
        error(p, QStringLiteral("expected a type, found %1").arg(describe_here()));
    }

    // Continues a type1 after its first type2: a range or control operator may follow.
    Type1 finish_type1(Type2 target, int start)
    {
        Type1 t;
        t.target = std::move(target);
        // An operator may follow after whitespace or comments, so they are skipped before looking.
        // If there is none, p goes back and the recorded text ends with the operand.
        const int save = p;
        skip_s();
        if (looking_at("...") || looking_at("..")) {
            t.opPos = p;
            // ".." is also the beginning of "...", so the longer operator has to be tested for
            // first. Otherwise its third dot would be left in front of the upper bound.
            const bool exclusive = looking_at("...");
            p += exclusive ? 3 : 2;
            t.op = exclusive ? Type1::Op::RangeExclusive : Type1::Op::RangeInclusive;
            skip_s();
            t.controller = parse_type2();
        } else if (peek() == '.' && is_ealpha(peek(1))) {
            t.opPos = p;
            ++p;
            t.op = Type1::Op::Control;
            t.control = parse_id();
            skip_s();
            t.controller = parse_type2();
        } else {
            p = save;
        }
        t.text = span(start);
        return t;
    }

    Type1 parse_type1()
    {
        const int start = p;
        Type2 target = parse_type2();
        return finish_type1(std::move(target), start);
    }

    // Type choices after a first type1 already parsed.
    void parse_more_choices(Type& type)
    {
        for (;;) {
            const int save = p;
            skip_s();
            // "//" separates group choices and belongs to parse_group, so only a single slash
            // continues the type.
            if (peek() == '/' && peek(1) != '/' && peek(1) != '=') {
                ++p;
                skip_s();
                type.choices.push_back(parse_type1());
            } else {
                p = save;
                return;
            }
        }
    }

    Type parse_type()
    {
        const int start = p;
        Type type;
        type.choices.push_back(parse_type1());
        parse_more_choices(type);
        type.text = span(start);
        return type;
    }

    // After the opening bracket; consumes the closing one.
    Group parse_group(char16_t close)
    {
        Nest nest(*this);
        Group g;
        // A group has at least one choice, even when nothing is in it, so "{}" gives one choice
        // without entries.
        g.choices.emplace_back();
        for (;;) {
            skip_s();
            if (at_end())
                error(p, QStringLiteral("expected '%1' before the end of the schema").arg(QChar(close)));
            if (peek() == close) {
                ++p;
                return g;
            }
            // Opens the next choice. Nothing requires entries on either side, so "(a // )" has an
            // empty second choice.
            if (looking_at("//")) {
                p += 2;
                g.choices.emplace_back();
                continue;
            }
            g.choices.back().push_back(parse_group_entry());
            skip_s();
            // The loop tests for the closing bracket again after a comma, so a trailing comma is
            // accepted.
            if (peek() == ',') {
                ++p;
            } else if (peek() != close && !looking_at("//")) {
                error(p,
                    QStringLiteral("expected ',', '//' or '%1', found %2")
                        .arg(QChar(close))
                        .arg(describe_here()));
            }
        }
    }

    // Returns nothing and leaves p alone when the entry has no occurrence marker. An open upper
    // bound is stored as the largest 64-bit value: "2*5" gives 2 and 5, "3*" gives 3 and no limit,
    // "*" gives 0 and no limit.
    std::optional<Occurrence> parse_occurrence()
    {
        const int start = p;
        Occurrence occ;
        if (peek() == '?') {
            ++p;
            return Occurrence { 0, 1 };
        }
        if (peek() == '+') {
            ++p;
            return Occurrence { 1, ~quint64(0) };
        }
        if (is_digit(peek())) {
            // n*m needs the star right after the number; otherwise this is a value.
            int k = 0;
            // Only looks ahead, passing over digits and the base prefix. For "2 => tstr" it finds
            // no star, so the 2 stays unread and is parsed as a key.
            while (is_hex(peek(k)) || peek(k) == 'x' || peek(k) == 'b')
                ++k;
            if (peek(k) != '*')
                return std::nullopt;
            occ.min = parse_uint();
            if (peek() != '*')
                error(p, QStringLiteral("expected '*' in an occurrence"));
        } else if (peek() == '*') {
            occ.min = 0;
        } else {
            return std::nullopt;
        }
        ++p; // '*'
        occ.max = ~quint64(0);
        // A number counts as the maximum only directly behind the star. In "* 2 => int" the space
        // ends the marker, and 2 becomes the key.
        if (is_digit(peek()))
            occ.max = parse_uint();
        if (occ.max < occ.min)
            error(start, QStringLiteral("occurrence %1*%2 allows no count").arg(occ.min).arg(occ.max));
        return occ;
    }

    // Called with p just after the ':' or '=>'. The start position is that of the whole entry, so
    // its text covers the key and any occurrence marker too.
    GroupEntry make_member(Type1 key, bool cut, int start)
    {
        GroupEntry e;
        e.kind = GroupEntry::Kind::Member;
        e.key = std::move(key);
        e.cut = cut;
        skip_s();
        e.type = std::make_shared<Type>(parse_type());
        e.text = span(start);
        return e;
    }

    GroupEntry parse_group_entry()
    {
        Nest nest(*this);
        const int start = p;
        const std::optional<Occurrence> occ = parse_occurrence();
        if (occ)
            skip_s();
        GroupEntry e = parse_entry_body(start);
        if (occ)
            e.occurrence = *occ;
        return e;
    }

    // Tries the forms in order and goes back when the sign that would confirm one is missing. The
    // key forms come first, since a name or value without a ':' may equally be the start of a
    // type.
    GroupEntry parse_entry_body(int start)
    {
        // bareword ":" type
        if (is_ealpha(peek()) && !at_bytes_prefix()) {
            const int save = p;
            const int keyStart = p;
            const QString word = parse_id();
            skip_s();
            if (peek() == ':') {
                ++p;
                Type1 key;
                // A bare word before a colon is shorthand for a text string key, so "name: tstr"
                // is stored as if it were written "name": tstr.
                key.target.kind = Type2::Kind::Value;
                key.target.literal.kind = Literal::Kind::Text;
                key.target.literal.bytes = word.toUtf8();
                key.target.pos = keyStart;
                key.text = QStringLiteral("\"%1\"").arg(word);
                // In CDDL the colon includes the cut: once the key matches, later entries may not
                // take that member. The arrow form has it only with '^', which finish_key handles.
                return make_member(std::move(key), true, start);
            }
            p = save;
        }
        // value ":" type
        if (at_value_start()) {
            const int save = p;
            Type1 key;
            key.target.pos = p;
            key.target.kind = Type2::Kind::Value;
            key.target.literal = parse_value();
            key.text = span(save);
            skip_s();
            if (peek() == ':') {
                ++p;
                return make_member(std::move(key), true, start);
            }
            p = save;
        }
        // "(" group ")". When a key arrow, a type choice, a range or a control follows, the
        // parentheses held a type instead. Deciding after the fact keeps parsing linear.
        std::optional<Type1> first;
        if (peek() == '(') {
            const int parenPos = p;
            ++p;
            auto group = std::make_shared<Group>(parse_group(')'));
            const int afterParen = p;
            skip_s();
            // Looks past whitespace for anything that can only follow a type. "(int / tstr) =>
            // bool" continues with an arrow and is a key, while "(a, b)," is an inline group.
            const bool continuesAsType = looking_at("=>") || peek() == '^' || looking_at("..")
                || (peek() == '.' && is_ealpha(peek(1)))
                || (peek() == '/' && peek(1) != '/' && peek(1) != '=');
            p = afterParen;
            if (!continuesAsType) {
                GroupEntry e;
                e.kind = GroupEntry::Kind::Inline;
                e.group = std::move(group);
                e.text = span(start);
                return e;
            }
            // The content was parsed as group entries, so it must come down to one plain type to
            // be used as an operand. Several members, for example, have no meaning in front of
            // '=>'.
            const Type* inner = lone_type(*group);
            if (!inner)
                error(parenPos, QStringLiteral("expected a type inside these parentheses"));
            Type2 paren;
            paren.kind = Type2::Kind::Paren;
            paren.pos = parenPos;
            // Copies the type because the group it sits in is dropped at the end of this block.
            paren.type = std::make_shared<Type>(*inner);
            first = finish_type1(std::move(paren), parenPos);
        } else {
            first = parse_type1();
        }
        const int save = p;
        skip_s();
        // A complete first type followed by an arrow or a cut was a key. Otherwise it was the
        // first alternative of an unnamed entry, and further ones are read below.
        if (looking_at("=>") || peek() == '^')
            return finish_key(std::move(*first), start);
        p = save;
        GroupEntry e;
        e.kind = GroupEntry::Kind::Bare;
        e.type = std::make_shared<Type>();
        e.type->choices.push_back(std::move(*first));
        parse_more_choices(*e.type);
        e.type->text = span(start);
        e.text = e.type->text;
        return e;
    }

    GroupEntry finish_key(Type1 key, int start)
    {
        bool cut = false;
        if (peek() == '^') {
            cut = true;
            ++p;
            skip_s();
        }
        if (!looking_at("=>"))
            error(p, QStringLiteral("expected '=>' after '^'"));
        p += 2;
        return make_member(std::move(key), cut, start);
    }

    // Every body is read as a group entry, except after '/=', which takes a type. Whether a rule
    // finally counts as a type or a group is not known here; the Linker decides that.
    void parse_rule()
    {
        const int start = p;
        if (!is_ealpha(peek()))
            error(p, QStringLiteral("expected a rule name, found %1").arg(describe_here()));
        const QString name = parse_id();
        refuse_generics();
        skip_s();
        enum class Assign { Plain, TypeChoice, GroupChoice } assign;
        if (looking_at("//=")) {
            assign = Assign::GroupChoice;
            p += 3;
        } else if (looking_at("/=")) {
            assign = Assign::TypeChoice;
            p += 2;
        } else if (peek() == '=') {
            assign = Assign::Plain;
            p += 1;
        } else {
            error(p, QStringLiteral("expected '=', '/=' or '//=' after the rule name '%1'").arg(name));
        }
        skip_s();
        const int bodyStart = p;
        const auto existing = index.find(name);
        // Points into the rule list and would dangle if the list grew. Parsing a body adds no
        // rules, and add_rule is called only on paths that no longer use the pointer.
        Rule* rule = existing == index.end() ? nullptr : &rules[size_t(existing->second)];
        // Any earlier definition counts, including one begun with '/=' or '//='. These two may
        // extend a rule or start a new one, but '=' has to come first.
        if (assign == Assign::Plain && rule)
            error(start, QStringLiteral("rule '%1' is defined twice").arg(name));
        if (assign == Assign::TypeChoice) {
            Type added = parse_type();
            if (!rule) {
                GroupEntry e;
                e.kind = GroupEntry::Kind::Bare;
                e.type = std::make_shared<Type>(std::move(added));
                e.text = e.type->text;
                add_rule(name, start, Group { { { std::move(e) } } });
                return;
            }
            // Only a body of one choice with one unnamed entry, occurring exactly once, has a type
            // that can be extended. With "a = int", "a /= tstr" turns it into "int / tstr".
            if (rule->body.choices.size() != 1 || rule->body.choices[0].size() != 1
                || rule->body.choices[0][0].kind != GroupEntry::Kind::Bare
                || rule->body.choices[0][0].occurrence.min != 1
                || rule->body.choices[0][0].occurrence.max != 1)
                error(start, QStringLiteral("'/=' adds a type choice, but '%1' is a group").arg(name));
            Type& type = *rule->body.choices[0][0].type;
            for (Type1& t : added.choices)
                type.choices.push_back(std::move(t));
            type.text += QStringLiteral(" / ") + added.text;
            return;
        }
        GroupEntry e = parse_group_entry();
        (void)bodyStart;
        if (assign == Assign::GroupChoice && rule) {
            // Each '//=' adds one group choice holding a single entry. Several members have to be
            // put in parentheses and then form one inline group.
            rule->body.choices.push_back({ std::move(e) });
            return;
        }
        add_rule(name, start, Group { { { std::move(e) } } });
    }

    void add_rule(const QString& name, int pos, Group body)
    {
        Rule r;
        r.name = name;
        r.pos = pos;
        r.prelude = prelude;
        r.body = std::move(body);
        // Must run before the push, while the size of the list is still the position the new rule
        // will get.
        index.emplace(name, int(rules.size()));
        rules.push_back(std::move(r));
    }
};

// Resolves names and checks the schema once every rule is known.
class Linker {
public:
    Linker(Schema& schema, const QString& preludeText)
        : schema(schema)
        , preludeText(preludeText)
    {
    }

    // The order of the passes matters. Telling types from groups follows resolved names, and the
    // checks need both the names and that classification for all rules, because a rule may use one
    // defined later.
    void link()
    {
        for (size_t i = 0; i < schema.rules.size(); ++i) {
            current = int(i);
            walk_group(schema.rules[i].body, Pass::Resolve);
        }
        for (size_t i = 0; i < schema.rules.size(); ++i)
            schema.rules[i].isGroup = !type_like(int(i));
        for (size_t i = 0; i < schema.rules.size(); ++i) {
            current = int(i);
            walk_group(schema.rules[i].body, Pass::Check);
        }
        // The error position belongs to the root, so current has to return to it from the last
        // rule walked. The root is the schema's own first rule, as the prelude is appended behind.
        current = 0;
        const Rule& root = schema.rules.front();
        if (root.isGroup)
            error(root.pos,
                QStringLiteral("the first rule '%1' is the root and must be a type, not a group")
                    .arg(root.name));
    }

private:
    enum class Pass { Resolve, Check };
    Schema& schema;
    const QString& preludeText;
    // The rule being walked. It selects the name table and the text for error positions, and is
    // stored in entries and types as their owner, so it must be set before each walk.
    int current = 0;
    std::map<int, int> typeLikeState; // 1 visiting, 2 type, 3 group

    [[noreturn]] void error(int pos, const QString& message) const
    {
        int line = 0;
        int column = 0;
        // A position means something only in the text the rule was parsed from, and prelude rules
        // come from a different one.
        position_of(schema.rules[size_t(current)].prelude ? preludeText : schema.text, pos, line, column);
        throw CddlSyntaxError(line, column, message);
    }

    const Rule& rule_at(int index) const { return schema.rules[size_t(index)]; }

    // A bare name (or unwrap) standing alone as an entry may name a group.
    static const Type2* lone_name(const GroupEntry& e)
    {
        if (e.kind != GroupEntry::Kind::Bare || e.type->choices.size() != 1)
            return nullptr;
        const Type1& t = e.type->choices.front();
        if (t.op != Type1::Op::None)
            return nullptr;
        if (t.target.kind != Type2::Kind::Name && t.target.kind != Type2::Kind::Unwrap)
            return nullptr;
        return &t.target;
    }

    // Tells whether a rule stands for a type, following names through other rules and remembering
    // the answer. "a = b" with "b = int" makes both types; if b is a group, so is a.
    bool type_like(int ruleIndex)
    {
        int& state = typeLikeState[ruleIndex];
        if (state == 2)
            return true;
        if (state == 3)
            return false;
        const Rule& rule = rule_at(ruleIndex);
        // Meeting a rule still being visited means the names lead in a circle, as in "a = b" and
        // "b = a". Recursion through a container, as in "a = [* a]", is fine because the search
        // does not enter the array.
        if (state == 1) {
            current = ruleIndex;
            error(rule.pos, QStringLiteral("rule '%1' is defined only in terms of itself").arg(rule.name));
        }
        state = 1;
        const bool result = group_type_like(rule.body);
        typeLikeState[ruleIndex] = result ? 2 : 3;
        return result;
    }

    // Parentheses around one entry change nothing, so "(int)" is a type. More than one entry or
    // choice, a key, or an occurrence such as "? int" makes it a group.
    bool group_type_like(const Group& g)
    {
        if (g.choices.size() != 1 || g.choices[0].size() != 1)
            return false;
        const GroupEntry& e = g.choices[0][0];
        if (e.occurrence.min != 1 || e.occurrence.max != 1)
            return false;
        if (e.kind == GroupEntry::Kind::Inline)
            return group_type_like(*e.group);
        if (e.kind != GroupEntry::Kind::Bare)
            return false;
        const Type2* name = lone_name(e);
        if (name && name->kind == Type2::Kind::Name)
            return type_like(name->ruleIndex);
        return true;
    }

    int resolve(const Type2& t)
    {
        // Prelude rules look names up only among themselves, so a schema that defines its own
        // "uint" does not change prelude rules built on that name.
        const auto& names = rule_at(current).prelude ? schema.preludeIndex : schema.index;
        const auto it = names.find(t.name);
        if (it == names.end())
            error(t.pos, QStringLiteral("undefined name '%1'").arg(t.name));
        return it->second;
    }

    // Follows the syntax tree and not the names in it, so it ends on recursive rules too, and its
    // depth is bounded by the parser's nesting limit.
    void walk_group(Group& g, Pass pass)
    {
        for (auto& choice : g.choices)
            for (GroupEntry& e : choice) {
                e.rule = current;
                switch (e.kind) {
                case GroupEntry::Kind::Member:
                    walk_type1(*e.key, pass);
                    walk_type(*e.type, pass);
                    break;
                case GroupEntry::Kind::Bare:
                    // A name alone in an entry may include a whole group, so it is walked without
                    // the demand for a type. This bypasses walk_type1, which is why the owning
                    // rule is set here.
                    if (lone_name(e)) {
                        Type1& t = e.type->choices.front();
                        t.rule = current;
                        walk_type2(t.target, pass, false);
                    } else {
                        walk_type(*e.type, pass);
                    }
                    break;
                case GroupEntry::Kind::Inline:
                    walk_group(*e.group, pass);
                    break;
                }
            }
    }

    void walk_type(Type& t, Pass pass)
    {
        for (Type1& t1 : t.choices)
            walk_type1(t1, pass);
    }

    void walk_type1(Type1& t, Pass pass)
    {
        t.rule = current;
        walk_type2(t.target, pass, true);
        if (t.op == Type1::Op::None)
            return;
        walk_type2(t.controller, pass, true);
        // What follows reads literals through rule indexes, and those are complete only after the
        // Resolve pass has covered every rule.
        if (pass != Pass::Check)
            return;
        if (t.op == Type1::Op::RangeInclusive || t.op == Type1::Op::RangeExclusive) {
            // Bounds may be names of rules that hold a literal. Storing their values here means
            // later use of the range need not follow names again.
            t.low = literal_of(t.target, 0);
            t.high = literal_of(t.controller, 0);
            // CDDL keeps integers and floats apart, so "1..2.5" is refused while "1.0..2.5" is
            // fine. Text and byte strings fail both tests.
            const bool ints = t.low->kind == Literal::Kind::Int && t.high->kind == Literal::Kind::Int;
            const bool floats = t.low->kind == Literal::Kind::Float && t.high->kind == Literal::Kind::Float;
            if (!ints && !floats)
                error(t.opPos,
                    QStringLiteral("range bounds must both be integers or both be floating-point numbers"));
            return;
        }
        static const std::set<QString> known = { QStringLiteral("size"), QStringLiteral("bits"),
            QStringLiteral("regexp"), QStringLiteral("cbor"), QStringLiteral("cborseq"),
            QStringLiteral("within"), QStringLiteral("and"), QStringLiteral("lt"), QStringLiteral("le"),
            QStringLiteral("gt"), QStringLiteral("ge"), QStringLiteral("eq"), QStringLiteral("ne"),
            QStringLiteral("default") };
        if (!known.count(t.control))
            error(t.opPos, QStringLiteral("unknown control operator '.%1'").arg(t.control));
        if (t.control == QLatin1String("regexp")) {
            const Literal pattern = literal_of(t.controller, 0);
            if (pattern.kind != Literal::Kind::Text)
                error(t.opPos, QStringLiteral(".regexp needs a text string"));
            // The pattern has to match the whole string. The inner group keeps alternatives
            // together: without it, "a|b" would anchor only the start of "a" and the end of "b".
            auto re = std::make_shared<QRegularExpression>(
                QStringLiteral("\\A(?:%1)\\z").arg(QString::fromUtf8(pattern.bytes)));
            if (!re->isValid())
                error(t.opPos, QStringLiteral("invalid regular expression: %1").arg(re->errorString()));
            re->optimize(); // compiled now, so matching from several threads only reads it
            t.regexp = re;
        } else if (t.control == QLatin1String("lt") || t.control == QLatin1String("le")
            || t.control == QLatin1String("gt") || t.control == QLatin1String("ge")) {
            t.compareValue = literal_of(t.controller, 0);
            if (t.compareValue->kind != Literal::Kind::Int && t.compareValue->kind != Literal::Kind::Float)
                error(t.opPos, QStringLiteral(".%1 needs a number").arg(t.control));
        } else if (t.control == QLatin1String("eq") || t.control == QLatin1String("ne")) {
            // Equality also makes sense for text and byte strings, so unlike the ordering controls
            // this accepts a literal of any kind.
            t.compareValue = literal_of(t.controller, 0);
        }
    }

    // The value a range bound or control argument stands for: a literal, or a rule that is one.
    Literal literal_of(const Type2& t, int hops, int errorPos = -1)
    {
        // Keeps the position where the value was first asked for. The rules followed from there
        // may belong to the other text, while error() counts in the text of the current rule.
        if (errorPos < 0)
            errorPos = t.pos;
        if (t.kind == Type2::Kind::Value)
            return t.literal;
        // Follows a name only to a rule with one plain type and no operator. With "max = 10", the
        // range "0..max" gets 10. The hop limit bounds the length of such a chain.
        if (t.kind == Type2::Kind::Name && hops < 64) {
            const Rule& r = rule_at(t.ruleIndex);
            if (r.body.choices.size() == 1 && r.body.choices[0].size() == 1
                && r.body.choices[0][0].kind == GroupEntry::Kind::Bare) {
                const Type& type = *r.body.choices[0][0].type;
                if (type.choices.size() == 1 && type.choices[0].op == Type1::Op::None)
                    return literal_of(type.choices[0].target, hops + 1, errorPos);
            }
        }
        error(errorPos, QStringLiteral("expected a literal value here"));
    }

    // typeContext is true where only a type can stand, such as a key, a member's value or an
    // operand, and false for a name alone in a group entry.
    void walk_type2(Type2& t, Pass pass, bool typeContext)
    {
        switch (t.kind) {
        case Type2::Kind::Name:
            if (pass == Pass::Resolve)
                t.ruleIndex = resolve(t);
            else if (typeContext && rule_at(t.ruleIndex).isGroup)
                error(t.pos, QStringLiteral("'%1' is a group and cannot be used as a type").arg(t.name));
            break;
        case Type2::Kind::Unwrap:
            if (pass == Pass::Resolve) {
                t.ruleIndex = resolve(t);
                break;
            }
            // Unwrapping yields the entries of a map or array, which have meaning only inside
            // another group.
            if (typeContext)
                error(t.pos, QStringLiteral("'~%1' can only stand as an entry of a group").arg(t.name));
            // A plain pointer into the tree. The map or array node keeps owning the group, so the
            // pointer is valid as long as that node is.
            t.unwrapped = unwrapped(t, t, 0).get();
            break;
        case Type2::Kind::Enum:
            if (t.group) {
                walk_group(*t.group, pass);
            } else if (pass == Pass::Resolve) {
                t.ruleIndex = resolve(t);
            } else if (!rule_at(t.ruleIndex).isGroup) {
                error(t.pos, QStringLiteral("'&%1' needs a group").arg(t.name));
            }
            break;
        case Type2::Kind::Paren:
        case Type2::Kind::Tag:
            walk_type(*t.type, pass);
            break;
        case Type2::Kind::Map:
        case Type2::Kind::Array:
            walk_group(*t.group, pass);
            break;
        case Type2::Kind::Value:
        case Type2::Kind::Major:
        case Type2::Kind::Any:
            break;
        }
    }

    // The group inside the map or array that an unwrapped rule names.
    std::shared_ptr<Group> unwrapped(const Type2& written, const Type2& t, int hops)
    {
        const Rule& r = rule_at(t.ruleIndex);
        // A rule that is not a group has exactly one choice with one entry, so the isGroup test
        // has to come first to make the indexing valid.
        if (!r.isGroup && hops < 64 && r.body.choices[0][0].kind == GroupEntry::Kind::Bare) {
            const Type& type = *r.body.choices[0][0].type;
            if (type.choices.size() == 1 && type.choices[0].op == Type1::Op::None) {
                const Type2& inner = type.choices[0].target;
                if (inner.kind == Type2::Kind::Map || inner.kind == Type2::Kind::Array)
                    return inner.group;
                // Goes through aliases: with "a = b" and "b = {x: int}", "~a" reaches the group of
                // b. The original reference is passed along so that a failure is reported where it
                // was written.
                if (inner.kind == Type2::Kind::Name)
                    return unwrapped(written, inner, hops + 1);
            }
        }
        error(written.pos, QStringLiteral("'~%1' needs a rule that is a map or an array").arg(written.name));
    }
};

} // namespace

// Parses the schema, appends the prelude and links both as one rule list. Any failure throws
// CddlSyntaxError, so a returned schema has been fully checked, and it is const from then on.
std::shared_ptr<const Schema> compile_schema(const QString& text)
{
    auto schema = std::make_shared<Schema>();
    schema->text = text;
    // Parses the copy held by the schema, the same text in which the Linker later counts error
    // positions.
    Parser(schema->text, schema->rules, schema->index, false).parse_rules();

    // Prelude names the schema does not define itself.
    static const QString preludeText = QString::fromLatin1(kPrelude);
    // The prelude is parsed anew for each schema because its rules are moved into that schema and
    // linking writes indexes into them. Only its text is shared between calls.
    std::vector<Rule> preludeRules;
    std::map<QString, int> preludeIndex;
    Parser(preludeText, preludeRules, preludeIndex, true).parse_rules();
    for (Rule& r : preludeRules) {
        // Positions in the separate prelude list no longer hold after the append, so new ones are
        // taken from the combined list. The schema's own rules keep theirs because they come
        // first.
        const int at = int(schema->rules.size());
        schema->preludeIndex.emplace(r.name, at);
        schema->index.emplace(r.name, at); // unless the schema defines the name itself
        schema->rules.push_back(std::move(r));
    }

    Linker(*schema, preludeText).link();
    return schema;
}

} // namespace quillark::pelcap::cddl
