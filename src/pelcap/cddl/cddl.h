#pragma once

#include "pelcap/cddl/cddl_errors.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillark::pelcap {

namespace cddl {
struct Schema;
}

// A compiled CDDL (RFC 8610) schema. The first rule is the root. Compiled schemas are
// immutable: copies share one compiled form, and validate() may run on several threads
// at once.
//
// Supported: type and group rules (also "/=" and "//="), maps with any key types
// ("key: type", "key => type", "key ^ => type"), arrays, occurrences ? * + n*m, type
// choices "/" and group choices "//", literals (integers, floats, text, '...', h'...',
// b64'...'), ranges ".." and "...", unwrap "~", enumerations "&", tags "#6.n(type)",
// major types "#n.m", the standard prelude, and the controls .size .bits .regexp .cbor
// .cborseq .within .and .lt .le .gt .ge .eq .ne .default. Generic parameters are not.
class CddlSchema {
public:
    // Throws CddlSyntaxError carrying the line and column of the problem.
    static CddlSchema compile(const QString& text);

    // Validates one encoded CBOR data item against the root rule, or against the named
    // rule. Throws ValidationError naming the place in the data ($ is the item,
    // $["key"] a map value, $[2] an array item, .cbor the item inside a byte string),
    // what was expected there and the rule it belongs to. Throws std::invalid_argument
    // when the rule does not exist or is a group.
    void validate(const QByteArray& cbor) const;
    void validate(const QByteArray& cbor, const QString& rule) const;

    // Name of the root rule.
    QString root() const;

private:
    explicit CddlSchema(std::shared_ptr<const cddl::Schema> schema);
    void validate_rule(const QByteArray& cbor, int rule) const;

    std::shared_ptr<const cddl::Schema> m_schema;
};

} // namespace quillark::pelcap
