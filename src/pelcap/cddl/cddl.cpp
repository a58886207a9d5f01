/*
 * Checks a decoded CBOR item against a compiled schema by walking both together. The caller's
 * bytes are decoded first, then a Matcher built for that one call starts at the chosen rule and
 * recurses through types, groups and entries. Arrays and maps are matched by backtracking: a step
 * receives the rest of the match as a function and calls it with its own result, so a later
 * failure makes it try another way. Along the way the most telling failure is kept, and it becomes
 * the exception text if no way succeeds.
 */
#include "pelcap/cddl/cddl.h"

#include "pelcap/cddl/cbor_item.h"
#include "pelcap/cddl/cddl_ast.h"

#include <QStringList>

#include <functional>
#include <stdexcept>

namespace quillark::pelcap {

namespace cddl {
namespace {

// Limits that keep a self-referential schema or hostile data from exhausting the
// stack or the time of the caller.
constexpr int kMaxDepth = 1000;
// Counts Guard entries over one whole validation and never goes down, so it bounds the time spent
// backtracking, while the depth limit bounds the stack.
constexpr long kMaxSteps = 2'000'000;

// Both sides store a negative number as -1 - n, so the raw value carries over unchanged: a
// NegativeInt item with value 4 becomes the magnitude 4, meaning -5.
BigInt int_of(const CborItem& item)
{
    return BigInt { item.kind == CborItem::Kind::NegativeInt, item.value };
}

bool is_int(const CborItem& item)
{
    return item.kind == CborItem::Kind::UnsignedInt || item.kind == CborItem::Kind::NegativeInt;
}

CborItem uint_item(quint64 value)
{
    CborItem item;
    item.kind = CborItem::Kind::UnsignedInt;
    item.value = value;
    return item;
}

// Magnitudes above 2^53 may be rounded here, so two integers are compared with compare() instead
// and this serves only mixed comparisons with floats.
double as_double(const BigInt& v)
{
    return v.negative ? -1.0 - double(v.magnitude) : double(v.magnitude);
}

// Kinds must agree before values are looked at: the literal 1 does not match the float 1.0. Float
// width plays no part, and a NaN equals nothing, itself included.
bool literal_matches(const Literal& lit, const CborItem& item)
{
    switch (lit.kind) {
    case Literal::Kind::Int:
        return is_int(item) && compare(lit.intValue, int_of(item)) == 0;
    case Literal::Kind::Float:
        return item.kind == CborItem::Kind::Float && item.floatValue == lit.floatValue;
    case Literal::Kind::Text:
        return item.kind == CborItem::Kind::Text && item.bytes == lit.bytes;
    case Literal::Kind::Bytes:
        return item.kind == CborItem::Kind::Bytes && item.bytes == lit.bytes;
    }
    return false;
}

// <0, 0, >0 comparing a number with a numeric literal; nullopt when they cannot be compared.
std::optional<int> compare_number(const CborItem& item, const Literal& lit)
{
    // Two integers are compared exactly over the full 64-bit range; from here on at least one side
    // is a float and both go through double.
    if (lit.kind == Literal::Kind::Int && is_int(item))
        return compare(int_of(item), lit.intValue);
    double a = 0;
    if (item.kind == CborItem::Kind::Float)
        a = item.floatValue;
    else if (is_int(item))
        a = as_double(int_of(item));
    else
        return std::nullopt;
    const double b = lit.kind == Literal::Kind::Float ? lit.floatValue : as_double(lit.intValue);
    // Only NaN differs from itself. It has no order, so the result is nullopt, which makes ranges
    // and the ordering controls fail.
    if (a != a || b != b)
        return std::nullopt;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Zero needs 0 bytes, 255 needs 1 and 256 needs 2.
int bytes_needed(quint64 v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 8;
    }
    return n;
}

// Holds the state of one validation: where the walk is in the data, the best failure so far and
// the budget spent. The Guard, Quiet and Step helpers undo their change on scope exit, so early
// returns and exceptions leave the counters and the path balanced.
class Matcher {
public:
    explicit Matcher(const Schema& schema)
        : s(schema)
    {
    }

    // The rule must be a type rule, because the result of lone_type is dereferenced unchecked.
    // Matching itself only returns false; the recorded failure is turned into an exception here,
    // at the outermost level.
    void validate(const CborItem& item, int ruleIndex)
    {
        const Rule& rule = s.rules[size_t(ruleIndex)];
        if (match_type(*lone_type(rule.body), item))
            return;
        if (!best.set)
            throw ValidationError(QStringLiteral("CBOR does not match the rule %1").arg(rule.name));
        throw ValidationError(
            QStringLiteral("CBOR does not match the schema at %1: %2").arg(best.where, best.message));
    }

private:
    // The ordinals rank failures by their place in the data, while the text in `where` is only for
    // the reader.
    struct Failure {
        bool set = false;
        std::vector<qsizetype> ordinals;
        QString where;
        QString message;
        bool kind = false; // the item is not even of the kind asked for (a map, an array)
    };
    // One step down into the data: the text shown in the message, and the position among its
    // siblings, used to tell which failure lies further on.
    struct Segment {
        QString text;
        qsizetype ordinal;
    };

    const Schema& s;
    std::vector<Segment> path;
    Failure best;
    // A counter and not a flag, since quiet sections nest: leaving an inner one must not switch
    // reporting back on for the outer one.
    int quiet = 0;
    int depth = 0;
    long steps = 0;

    // Charges one level of depth and one step. Continuations run inside the call that invokes
    // them, so entries and group repetitions that follow one another add depth too: each round of
    // `* (int, tstr)` holds three levels, one for the group and one for each entry.
    struct Guard {
        Matcher& m;
        explicit Guard(Matcher& matcher)
            : m(matcher)
        {
            if (++m.depth > kMaxDepth || ++m.steps > kMaxSteps) {
                // A constructor that throws gets no destructor call, so the level must be given
                // back by hand.
                --m.depth;
                throw ValidationError(QStringLiteral(
                    "validation gave up: the schema recurses too deeply or is too ambiguous for this data"));
            }
        }
        ~Guard() { --m.depth; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };

    struct Quiet {
        Matcher& m;
        explicit Quiet(Matcher& matcher)
            : m(matcher)
        {
            ++m.quiet;
        }
        ~Quiet() { --m.quiet; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
    };

    // Keeps one segment on the path while a child item is matched. It has to end before the
    // continuation runs, otherwise failures of later siblings would be reported inside this child.
    struct Step {
        Matcher& m;
        Step(Matcher& matcher, QString text, qsizetype ordinal)
            : m(matcher)
        {
            m.path.push_back({ std::move(text), ordinal });
        }
        ~Step() { m.path.pop_back(); }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
    };

    // Prelude rules are left out because the author of a schema did not write them; a negative
    // index means the failure belongs to no single rule.
    QString rule_suffix(int rule) const
    {
        if (rule < 0 || s.rules[size_t(rule)].prelude)
            return QString();
        return QStringLiteral(" (rule %1)").arg(s.rules[size_t(rule)].name);
    }

    std::vector<qsizetype> path_ordinals() const
    {
        std::vector<qsizetype> ordinals;
        ordinals.reserve(path.size() + 1);
        for (const Segment& seg : path)
            ordinals.push_back(seg.ordinal);
        return ordinals;
    }

    // Keeps the failure that got furthest into the data: the deepest path, then the
    // later item or entry; at the same place, one that says more than a wrong kind of item.
    // A map's key that no entry takes (`key`) is a failure of the map, at the map's place.
    void fail(
        const QString& message, int rule, const Segment* extra = nullptr, bool kind = false, bool key = false)
    {
        // Nothing is recorded in a quiet section, so a caller that opens one must close it before
        // reporting its own failure.
        if (quiet)
            return;
        std::vector<qsizetype> ordinals = path_ordinals();
        // A refused key keeps the map's own rank although its text is still added to the place
        // shown. A wrong value under some key, one level deeper, therefore wins over the complaint
        // that the key is not allowed.
        if (extra && !key)
            ordinals.push_back(extra->ordinal);
        if (best.set) {
            if (ordinals.size() < best.ordinals.size())
                return;
            // With the best failure at ordinals {0, 2}, one at {1} is dropped as shallower, {0, 1}
            // as earlier, and {0, 3} replaces it. Another at {0, 2} replaces it only if the old
            // one was a mere wrong kind and the new one is not, so otherwise the first report
            // stays.
            const bool says_more = ordinals == best.ordinals && best.kind && !kind;
            if (ordinals.size() == best.ordinals.size() && !(ordinals > best.ordinals) && !says_more)
                return;
        }
        QString where = QStringLiteral("$");
        for (const Segment& seg : path)
            where += seg.text;
        if (extra)
            where += extra->text;
        best = Failure { true, std::move(ordinals), where, message + rule_suffix(rule), kind };
    }

    // Without `what` the message quotes the source text of the whole type. Callers pass `what`
    // when only one part failed, such as the target of a control.
    void fail_expected(
        const Type1& t, const CborItem& item, const QString& what = QString(), bool kind = false)
    {
        fail(QStringLiteral("expected %1, got %2").arg(what.isEmpty() ? t.text : what, describe_item(item)),
            t.rule, nullptr, kind);
    }

    static QString key_text(const CborItem& key)
    {
        switch (key.kind) {
        case CborItem::Kind::Text:
            return QStringLiteral("[\"%1\"]").arg(QString::fromUtf8(key.bytes));
        case CborItem::Kind::UnsignedInt:
            return QStringLiteral("[%1]").arg(key.value);
        case CborItem::Kind::NegativeInt:
            // The value n stands for -1 - n, so 4 prints as -5. For the largest n the sum n + 1
            // would wrap to 0, hence the fixed text.
            return key.value == ~quint64(0) ? QStringLiteral("[-18446744073709551616]")
                                            : QStringLiteral("[-%1]").arg(key.value + 1);
        default:
            return QStringLiteral("[<%1>]").arg(describe_item(key));
        }
    }

    bool match_type(const Type& t, const CborItem& item)
    {
        Guard guard(*this);
        // Restoring this copy on success removes only what was recorded while matching this item;
        // a failure noted earlier, elsewhere in the data, survives.
        const Failure saved = best;
        for (const Type1& choice : t.choices) {
            if (match_type1(choice, item)) {
                // Failures inside an item that matched in the end explain nothing.
                best = saved;
                return true;
            }
        }
        // No alternative takes even the kind of the item: naming the first one's rule would
        // blame it alone, so name them all and the rule that offers them.
        if (t.choices.size() > 1 && !quiet && best.set && best.kind && best.ordinals == path_ordinals()) {
            // For `{ a: int } / [int]` given a number, both alternatives fail by kind at the same
            // place and only the first is on record. The message is rewritten to name both; the
            // place stays as it was.
            QStringList names;
            for (const Type1& choice : t.choices)
                names << choice.text;
            best.message = QStringLiteral("expected %1, got %2")
                               .arg(names.join(QStringLiteral(" / ")), describe_item(item))
                + rule_suffix(t.choices.front().rule);
        }
        return false;
    }

    bool match_type1(const Type1& t, const CborItem& item)
    {
        switch (t.op) {
        case Type1::Op::None:
            return match_type2(t.target, t, item);
        case Type1::Op::RangeInclusive:
        case Type1::Op::RangeExclusive: {
            bool ok = false;
            // The kind of the low bound decides which numbers are considered at all: 1..5 refuses
            // the float 2.0. Only the upper bound differs between the two operators, so 1...5
            // takes 1 to 4.
            if (t.low->kind == Literal::Kind::Int ? is_int(item) : item.kind == CborItem::Kind::Float) {
                const auto lo = compare_number(item, *t.low);
                const auto hi = compare_number(item, *t.high);
                ok = lo && hi && *lo >= 0 && (t.op == Type1::Op::RangeInclusive ? *hi <= 0 : *hi < 0);
            }
            if (!ok)
                fail_expected(t, item);
            return ok;
        }
        case Type1::Op::Control:
            // The target goes first, so an item of the wrong type is reported as such and the
            // control sees only items its target accepts.
            return match_type2(t.target, t, item) && match_control(t, item);
        }
        return false;
    }

    // `t` is the target or the controller of `owner`, which supplies the source text and the rule
    // for messages. When `owner` has an operator its full text would blame the wrong part, so the
    // side that failed is named instead.
    bool match_type2(const Type2& t, const Type1& owner, const CborItem& item)
    {
        Guard guard(*this);
        switch (t.kind) {
        case Type2::Kind::Value:
            if (literal_matches(t.literal, item))
                return true;
            fail_expected(owner, item, owner.op == Type1::Op::None ? QString() : type2_text(t));
            return false;
        case Type2::Kind::Name: {
            const Rule& rule = s.rules[size_t(t.ruleIndex)];
            // A user rule reports its own failures, which are more precise than its name. A
            // prelude rule is matched quietly and reported by name, so that its inner definition
            // does not show up in messages.
            if (!rule.prelude)
                return match_type(*lone_type(rule.body), item);
            bool ok = false;
            {
                // The inner block ends the quiet section before fail_expected below, which would
                // otherwise record nothing.
                Quiet q(*this);
                ok = match_type(*lone_type(rule.body), item);
            }
            if (!ok)
                fail_expected(owner, item, owner.op == Type1::Op::None ? QString() : t.name);
            return ok;
        }
        case Type2::Kind::Paren:
            return match_type(*t.type, item);
        case Type2::Kind::Map:
            if (item.kind != CborItem::Kind::Map) {
                fail_expected(owner, item, QStringLiteral("a map"), true);
                return false;
            }
            return match_map(*t.group, item);
        case Type2::Kind::Array:
            if (item.kind != CborItem::Kind::Array) {
                fail_expected(owner, item, QStringLiteral("an array"), true);
                return false;
            }
            return match_array(*t.group, item);
        case Type2::Kind::Enum: {
            bool ok = false;
            {
                Quiet q(*this);
                // The group is either written in place or is the body of the named rule.
                const Group& g = t.group ? *t.group : s.rules[size_t(t.ruleIndex)].body;
                ok = match_enum(g, item);
            }
            if (!ok)
                fail_expected(owner, item);
            return ok;
        }
        case Type2::Kind::Tag:
            // A schema tag without a number takes any tag; the tagged content is the first child.
            if (item.kind == CborItem::Kind::Tag && (!t.argument || *t.argument == item.value))
                return match_type(*t.type, item.children.front());
            fail_expected(owner, item, owner.op == Type1::Op::None ? QString() : type2_text(t));
            return false;
        case Type2::Kind::Major:
            if (match_major(t, item))
                return true;
            fail_expected(owner, item, owner.op == Type1::Op::None ? QString() : type2_text(t));
            return false;
        case Type2::Kind::Any:
            return true;
        case Type2::Kind::Unwrap:
            break; // refused in type positions when the schema is compiled
        }
        return false;
    }

    QString type2_text(const Type2& t) const
    {
        const int end = t.pos;
        (void)end;
        switch (t.kind) {
        case Type2::Kind::Name:
            return t.name;
        case Type2::Kind::Major:
            return t.argument ? QStringLiteral("#%1.%2").arg(t.major).arg(*t.argument)
                              : QStringLiteral("#%1").arg(t.major);
        case Type2::Kind::Tag:
            return t.argument ? QStringLiteral("tag %1").arg(*t.argument) : QStringLiteral("a tag");
        case Type2::Kind::Value:
            return QStringLiteral("the literal value");
        default:
            return QStringLiteral("the type");
        }
    }

    // For major type 1 the argument is compared with the encoded value, not the number it means:
    // #1.4 takes -5.
    static bool match_major(const Type2& t, const CborItem& item)
    {
        using K = CborItem::Kind;
        switch (t.major) {
        case 0:
            return item.kind == K::UnsignedInt && (!t.argument || *t.argument == item.value);
        case 1:
            return item.kind == K::NegativeInt && (!t.argument || *t.argument == item.value);
        case 2:
            return item.kind == K::Bytes;
        case 3:
            return item.kind == K::Text;
        case 4:
            return item.kind == K::Array;
        case 5:
            return item.kind == K::Map;
        case 6:
            return item.kind == K::Tag && (!t.argument || *t.argument == item.value);
        case 7:
            if (!t.argument)
                return item.kind == K::Simple || item.kind == K::Float;
            // In major type 7 the values 25, 26 and 27 announce a float of 16, 32 or 64 bits;
            // other arguments name a simple value.
            switch (*t.argument) {
            case 25:
                return item.kind == K::Float && item.floatBits == 16;
            case 26:
                return item.kind == K::Float && item.floatBits == 32;
            case 27:
                return item.kind == K::Float && item.floatBits == 64;
            default:
                return item.kind == K::Simple && item.value == *t.argument;
            }
        default:
            return false;
        }
    }

    // Takes the item if the type of some entry does, in any choice and at any nesting of groups.
    // Keys serve only as names here and occurrences are not consulted: `&(red: 0, green: 1)` takes
    // 0 or 1.
    bool match_enum(const Group& g, const CborItem& item)
    {
        Guard guard(*this);
        for (const auto& choice : g.choices)
            for (const GroupEntry& e : choice) {
                if (const Group* inner = group_of(e)) {
                    if (match_enum(*inner, item))
                        return true;
                } else if (e.type && match_type(*e.type, item)) {
                    return true;
                }
            }
        return false;
    }

    // Expects that the target has already accepted the item and that linking has filled the field
    // its control reads, compareValue or regexp, since these are dereferenced unchecked.
    bool match_control(const Type1& t, const CborItem& item)
    {
        const QString& c = t.control;
        bool ok = false;
        if (c == QLatin1String("size")) {
            Quiet q(*this);
            if (item.kind == CborItem::Kind::Bytes || item.kind == CborItem::Kind::Text) {
                // The length becomes an integer item of its own, so the controller can be a
                // number, a range or a named type. For text it counts UTF-8 bytes, not characters.
                ok = match_type2(t.controller, t, uint_item(quint64(item.bytes.size())));
            } else if (item.kind == CborItem::Kind::UnsignedInt) {
                // The value fits in n bytes for every n from its minimal size up.
                for (int n = bytes_needed(item.value); n <= 64 && !ok; ++n)
                    ok = match_type2(t.controller, t, uint_item(quint64(n)));
            }
        } else if (c == QLatin1String("bits")) {
            // Only bits that are set get checked, each by its position as an integer item, so 0
            // and an empty byte string pass. Another kind of item starts with ok false, which also
            // skips the loops.
            Quiet q(*this);
            ok = item.kind == CborItem::Kind::UnsignedInt || item.kind == CborItem::Kind::Bytes;
            if (item.kind == CborItem::Kind::UnsignedInt) {
                for (int bit = 0; bit < 64 && ok; ++bit)
                    if (item.value >> bit & 1)
                        ok = match_type2(t.controller, t, uint_item(quint64(bit)));
            } else {
                for (qsizetype i = 0; i < item.bytes.size() && ok; ++i)
                    for (int bit = 0; bit < 8 && ok; ++bit)
                        if (quint8(item.bytes[i]) >> bit & 1)
                            ok = match_type2(t.controller, t, uint_item(quint64(i) * 8 + quint64(bit)));
            }
        } else if (c == QLatin1String("regexp")) {
            ok = item.kind == CborItem::Kind::Text
                && t.regexp->match(QString::fromUtf8(item.bytes)).hasMatch();
        } else if (c == QLatin1String("cbor") || c == QLatin1String("cborseq")) {
            return match_embedded(t, item, c == QLatin1String("cborseq"));
        } else if (c == QLatin1String("within") || c == QLatin1String("and")) {
            // Returns directly because the controller reports its own, more detailed failure;
            // going on to the check at the end would add a second one.
            return match_type2(t.controller, t, item);
        } else if (c == QLatin1String("eq")) {
            ok = literal_matches(*t.compareValue, item);
        } else if (c == QLatin1String("ne")) {
            ok = !literal_matches(*t.compareValue, item);
        } else if (c == QLatin1String("default")) {
            // A default describes an absent value, so it puts no limit on one that is present.
            ok = true;
        } else {
            // Whatever control gets this far is an ordering one, and the last branch takes the
            // remaining `ge`. A new control needs its own branch above, or it would be treated as
            // `ge`.
            const auto cmp = compare_number(item, *t.compareValue);
            if (cmp) {
                if (c == QLatin1String("lt"))
                    ok = *cmp < 0;
                else if (c == QLatin1String("le"))
                    ok = *cmp <= 0;
                else if (c == QLatin1String("gt"))
                    ok = *cmp > 0;
                else
                    ok = *cmp >= 0;
            }
        }
        if (!ok)
            fail_expected(t, item);
        return ok;
    }

    bool match_embedded(const Type1& t, const CborItem& item, bool sequence)
    {
        if (item.kind != CborItem::Kind::Bytes) {
            fail_expected(t, item);
            return false;
        }
        CborItem inner;
        // Only decoding is inside the try block. A ValidationError thrown later by Guard must pass
        // through and end the validation, not be reported as bad embedded data.
        try {
            if (sequence) {
                // A sequence has no enclosing item, so its items are put into a made-up array and
                // the controller is matched as an array type.
                inner.kind = CborItem::Kind::Array;
                inner.children = decode_cbor_sequence(item.bytes);
            } else {
                inner = decode_cbor_item(item.bytes);
            }
        } catch (const ValidationError& e) {
            fail(QStringLiteral("expected %1, but the byte string holds %2")
                     .arg(t.text, QString::fromUtf8(e.what())),
                t.rule);
            return false;
        }
        // Added after decoding, so undecodable bytes are reported at the byte string itself and
        // mismatches one level deeper, inside it.
        Step step(*this, sequence ? QStringLiteral(".cborseq") : QStringLiteral(".cbor"), 0);
        return match_type2(t.controller, t, inner);
    }

    // The group an entry stands for in a group context: a parenthesised group, a
    // group rule named alone, or an unwrapped map or array.
    const Group* group_of(const GroupEntry& e) const
    {
        if (e.kind == GroupEntry::Kind::Inline)
            return e.group.get();
        // A null result makes the caller treat the entry as a type. Several choices or an operator
        // rule out a group, because a group name is usable only alone. The pointer returned stays
        // owned by the schema.
        if (e.kind != GroupEntry::Kind::Bare || e.type->choices.size() != 1)
            return nullptr;
        const Type1& t = e.type->choices.front();
        if (t.op != Type1::Op::None)
            return nullptr;
        if (t.target.kind == Type2::Kind::Unwrap)
            return t.target.unwrapped;
        if (t.target.kind == Type2::Kind::Name && s.rules[size_t(t.target.ruleIndex)].isGroup)
            return &s.rules[size_t(t.target.ruleIndex)].body;
        return nullptr;
    }

    // --- Arrays: entries match consecutive items; backtracking by continuations.

    using SeqNext = std::function<bool(size_t)>;

    // The last continuation accepts only when every item has been consumed. Returning false there
    // sends the search back to shorter or other matches before the array is refused.
    bool match_array(const Group& g, const CborItem& array)
    {
        return seq_group(g, array, 0, [&](size_t pos) {
            if (pos == array.children.size())
                return true;
            const Segment extra { QStringLiteral("[%1]").arg(pos), qsizetype(pos) };
            fail(QStringLiteral("unexpected item %1, the array has more items than allowed")
                     .arg(describe_item(array.children[pos])),
                -1, &extra);
            return false;
        });
    }

    // A choice counts as matched only if the rest of the array matches after it. With `[(int //
    // int, int), tstr]` and [1, 2, "a"], the first choice takes 1, then tstr meets 2 and fails, so
    // the second choice takes 1 and 2.
    bool seq_group(const Group& g, const CborItem& array, size_t pos, const SeqNext& next)
    {
        Guard guard(*this);
        for (const auto& choice : g.choices)
            if (seq_entries(choice, 0, array, pos, next))
                return true;
        return false;
    }

    bool seq_entries(const std::vector<GroupEntry>& entries, size_t i, const CborItem& array, size_t pos,
        const SeqNext& next)
    {
        if (i == entries.size())
            return next(pos);
        return seq_entry(entries[i], array, pos,
            [&](size_t after) { return seq_entries(entries, i + 1, array, after, next); });
    }

    bool seq_entry(const GroupEntry& e, const CborItem& array, size_t pos, const SeqNext& next)
    {
        Guard guard(*this);
        if (const Group* g = group_of(e))
            return seq_repeat(e, *g, 0, array, pos, next);
        // Keys in arrays only name the items.
        const size_t size = array.children.size();
        quint64 count = 0;
        // Takes as many items as possible first. The Step ends with each round, so the path is
        // back at the array when the continuation is called.
        while (count < e.occurrence.max && pos + count < size) {
            Step step(*this, QStringLiteral("[%1]").arg(pos + count), qsizetype(pos + count));
            if (!match_type(*e.type, array.children[pos + count]))
                break;
            ++count;
        }
        // If an item stopped the loop, match_type has already recorded why; only running out of
        // items still needs a message.
        if (count < e.occurrence.min && pos + count >= size)
            fail(QStringLiteral("the array ends before %1").arg(e.text), e.rule);
        // Tries the longest run first and gives items back one at a time, down to the minimum. `[*
        // int, int]` on [1, 2, 3] first takes three, leaving nothing for the second entry, then
        // two, which works. The body does not run at all if count is below the minimum.
        for (quint64 n = count + 1; n-- > e.occurrence.min;)
            if (next(pos + size_t(n)))
                return true;
        return false;
    }

    // Tries another round before stopping at this count, so groups are greedy as well. `count` is
    // the number of rounds already completed.
    bool seq_repeat(const GroupEntry& e, const Group& g, quint64 count, const CborItem& array, size_t pos,
        const SeqNext& next)
    {
        if (count < e.occurrence.max) {
            const bool ok = seq_group(g, array, pos, [&](size_t after) {
                // A repetition that consumed nothing can be repeated to any count.
                if (after == pos)
                    return next(after);
                return seq_repeat(e, g, count + 1, array, after, next);
            });
            if (ok)
                return true;
        }
        return count >= e.occurrence.min && next(pos);
    }

    // --- Maps: entries take key/value pairs in any order.

    enum : char { Free = 0, Taken = 1, Settled = 2 }; // Settled: key owned by a cut entry
    using MapState = std::vector<char>;
    using MapNext = std::function<bool(const MapState&)>;

    // Settled pairs are left out, since no entry has consumed them.
    static size_t taken(const MapState& st)
    {
        size_t n = 0;
        for (char c : st)
            n += c == Taken;
        return n;
    }

    bool match_map(const Group& g, const CborItem& map)
    {
        // One mark per key/value pair: pair j has its key at children[2 * j] and its value right
        // after it.
        const MapState start(size_t(map.mapSize()), Free);
        return map_group(g, map, start, [&](const MapState& st) {
            for (size_t j = 0; j < st.size(); ++j) {
                // A Settled pair ends up refused just like a Free one: a cut entry claimed its key
                // but did not take the pair.
                if (st[j] == Taken)
                    continue;
                const CborItem& key = map.children[2 * j];
                const Segment extra { key_text(key), qsizetype(j) };
                fail(QStringLiteral("the key %1 is not allowed here").arg(describe_item(key)), -1, &extra,
                    false, true);
                return false;
            }
            return true;
        });
    }

    // States are passed by const reference and changed only in copies, so a failed choice leaves
    // nothing to undo before the next one.
    bool map_group(const Group& g, const CborItem& map, const MapState& st, const MapNext& next)
    {
        Guard guard(*this);
        for (const auto& choice : g.choices)
            if (map_entries(choice, 0, map, st, next))
                return true;
        return false;
    }

    bool map_entries(const std::vector<GroupEntry>& entries, size_t i, const CborItem& map,
        const MapState& st, const MapNext& next)
    {
        if (i == entries.size())
            return next(st);
        return map_entry(entries[i], map, st,
            [&](const MapState& after) { return map_entries(entries, i + 1, map, after, next); });
    }

    bool map_entry(const GroupEntry& e, const CborItem& map, const MapState& st, const MapNext& next)
    {
        Guard guard(*this);
        if (const Group* g = group_of(e))
            return map_repeat(e, *g, 0, map, st, next);
        // An entry without a key can never take a pair. It is harmless if it may occur zero times,
        // otherwise the map cannot match.
        if (e.kind != GroupEntry::Kind::Member) {
            if (e.occurrence.min == 0)
                return next(st);
            fail(QStringLiteral("the entry %1 has no key and cannot match a map").arg(e.text), e.rule);
            return false;
        }
        MapState after = st;
        std::vector<size_t> candidates;
        for (size_t j = 0; j < st.size(); ++j) {
            if (st[j] != Free)
                continue;
            const CborItem& key = map.children[2 * j];
            bool keyMatches = false;
            {
                // A key that does not fit this entry is normal, as it may belong to another one,
                // so it is not recorded as a failure.
                Quiet q(*this);
                keyMatches = match_type1(*e.key, key);
            }
            if (!keyMatches)
                continue;
            if (candidates.size() < e.occurrence.max) {
                Step step(*this, key_text(key), qsizetype(j));
                if (match_type(*e.type, map.children[2 * j + 1])) {
                    candidates.push_back(j);
                    continue;
                }
            }
            // Reached when the key fits but the value does not, or the maximum is used up. In `{ ?
            // "a": int, * tstr => any }` with {"a": "x"}, the pair becomes Settled, so the
            // wildcard cannot pick it up and the map is refused. Without a cut it stays Free for
            // later entries.
            if (e.cut)
                after[j] = Settled;
        }
        if (candidates.size() < e.occurrence.min)
            fail(QStringLiteral("missing %1").arg(e.text), e.rule);
        // Starts with all candidates and gives back the last ones first. In `{ * tstr => any, "a"
        // => int }` with {"a": 1}, the wildcard first takes the pair and the second entry is
        // missing; with n = 0 the pair is Free again and goes to "a".
        for (size_t n = candidates.size() + 1; n-- > e.occurrence.min;) {
            MapState trial = after;
            for (size_t k = 0; k < n; ++k)
                trial[candidates[k]] = Taken;
            if (next(trial))
                return true;
        }
        return false;
    }

    bool map_repeat(const GroupEntry& e, const Group& g, quint64 count, const CborItem& map,
        const MapState& st, const MapNext& next)
    {
        if (count < e.occurrence.max) {
            const size_t before = taken(st);
            const bool ok = map_group(g, map, st, [&](const MapState& after) {
                // Progress is measured in Taken pairs because a map has no position. A round that
                // took none would repeat without end, so it goes straight to the continuation, as
                // in seq_repeat.
                if (taken(after) == before)
                    return next(after);
                return map_repeat(e, g, count + 1, map, after, next);
            });
            if (ok)
                return true;
        }
        return count >= e.occurrence.min && next(st);
    }
};

} // namespace
} // namespace cddl

CddlSchema::CddlSchema(std::shared_ptr<const cddl::Schema> schema)
    : m_schema(std::move(schema))
{
}

CddlSchema CddlSchema::compile(const QString& text)
{
    return CddlSchema(cddl::compile_schema(text));
}

QString CddlSchema::root() const
{
    return m_schema->rules.front().name;
}

void CddlSchema::validate(const QByteArray& cbor) const
{
    validate_rule(cbor, 0);
}

// A bad rule name is a mistake of the caller, not of the data, hence std::invalid_argument and not
// ValidationError. Both checks come before any decoding, and the second upholds the Matcher's need
// for a type rule.
void CddlSchema::validate(const QByteArray& cbor, const QString& rule) const
{
    const auto it = m_schema->index.find(rule);
    if (it == m_schema->index.end())
        throw std::invalid_argument("no rule named " + rule.toStdString() + " in the schema");
    if (m_schema->rules[size_t(it->second)].isGroup)
        throw std::invalid_argument("the rule " + rule.toStdString() + " is a group, not a type");
    validate_rule(cbor, it->second);
}

// Bytes that do not decode throw before any matching. The Matcher lives only for this call and
// keeps all changing state to itself, so the shared schema is only read.
void CddlSchema::validate_rule(const QByteArray& cbor, int rule) const
{
    const cddl::CborItem item = cddl::decode_cbor_item(cbor);
    cddl::Matcher(*m_schema).validate(item, rule);
}

} // namespace quillark::pelcap
