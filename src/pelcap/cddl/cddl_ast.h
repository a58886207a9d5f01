#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// Compiled form of a CDDL schema: rules hold groups, groups hold entries, entries hold
// types. Nodes are immutable after compilation and shared by every copy of a schema.
namespace quillark::pelcap::cddl {

struct Type;
struct Group;

// An integer of the full CBOR range: -2^64 .. 2^64-1.
struct BigInt {
    bool negative = false; // value is -1 - magnitude when negative
    quint64 magnitude = 0;
};
int compare(const BigInt& a, const BigInt& b);

struct Literal {
    enum class Kind { Int, Float, Text, Bytes } kind = Kind::Int;
    BigInt intValue;
    double floatValue = 0.0;
    QByteArray bytes; // Text (UTF-8) or Bytes
};

struct Type2 {
    enum class Kind {
        Value, // a literal
        Name, // a rule or prelude type
        Paren, // ( type )
        Map, // { group }
        Array, // [ group ]
        Unwrap, // ~name
        Enum, // &( group ) or &name
        Tag, // #6.n(type), #6(type)
        Major, // #n or #n.m
        Any // #
    } kind
        = Kind::Any;
    Literal literal;
    QString name;
    int ruleIndex = -1; // Name, Unwrap, Enum with a name: resolved at link time
    std::shared_ptr<Type> type; // Paren, Tag
    std::shared_ptr<Group> group; // Map, Array, Enum( group )
    // Unwrap: the group of the map or array the named rule stands for. Not owning: that group
    // belongs to the rule, and a rule may unwrap itself ("tree = [~tree]"), which an owning
    // pointer would turn into a reference cycle.
    const Group* unwrapped = nullptr;
    int major = -1; // Major
    std::optional<quint64> argument; // Tag number, or Major's additional value
    int pos = 0; // offset in the schema text, for link errors
};

struct Type1 {
    Type2 target;
    enum class Op { None, RangeInclusive, RangeExclusive, Control } op = Op::None;
    QString control; // without the dot
    Type2 controller;
    // Resolved at link time:
    std::optional<Literal> low, high; // ranges
    std::optional<Literal> compareValue; // .lt .le .gt .ge .eq .ne
    std::shared_ptr<QRegularExpression> regexp; // .regexp
    QString text; // source text, for messages
    int opPos = 0; // offset of the range or control operator
    int rule = -1; // the rule this node was written in
};

struct Type {
    std::vector<Type1> choices;
    QString text; // source text, for messages
};

struct Occurrence {
    quint64 min = 1;
    quint64 max = 1;
};

struct GroupEntry {
    enum class Kind {
        Member, // key => type, key: type
        Bare, // type without key; a bare name may stand for a group
        Inline // ( group )
    } kind
        = Kind::Bare;
    Occurrence occurrence;
    std::optional<Type1> key;
    bool cut = false; // "key: type" and "key ^ => type": a matching key settles the entry
    std::shared_ptr<Type> type; // Member, Bare
    std::shared_ptr<Group> group; // Inline
    QString text; // source text, for messages
    int rule = -1; // the rule this node was written in
};

struct Group {
    std::vector<std::vector<GroupEntry>> choices; // group choices of entry sequences
};

// The type a group stands for when it holds exactly one plain type, once, possibly inside
// parentheses; null otherwise.
inline const Type* lone_type(const Group& g)
{
    if (g.choices.size() != 1 || g.choices[0].size() != 1)
        return nullptr;
    const GroupEntry& e = g.choices[0][0];
    if (e.occurrence.min != 1 || e.occurrence.max != 1)
        return nullptr;
    if (e.kind == GroupEntry::Kind::Inline)
        return lone_type(*e.group);
    return e.kind == GroupEntry::Kind::Bare ? e.type.get() : nullptr;
}

struct Rule {
    QString name;
    Group body; // a type rule is a single bare entry
    int pos = 0;
    bool prelude = false;
    bool isGroup = false; // set at link time
};

struct Schema {
    QString text;
    std::vector<Rule> rules; // user rules first, the root at index 0, then prelude rules
    std::map<QString, int> index; // names as the schema sees them
    std::map<QString, int> preludeIndex; // prelude rules refer only to one another
};

// Parses and links; throws CddlSyntaxError.
std::shared_ptr<const Schema> compile_schema(const QString& text);

} // namespace quillark::pelcap::cddl
