#pragma once

#include "pelcap/cddl/cddl_errors.h"

#include <QByteArray>

namespace quillark::pelcap {

// Checks encoded CBOR against the command schema "pelcap.cddl" (its first rule,
// pelcap-message, is the root).
//
// The schema is compiled once per process, at the first call, from the copy compiled
// into this library, or from the file named by the environment variable
// QUILLARK_PELCAP_CDDL when it is set (for schema development). If loading or
// compiling fails, nothing is kept and the next call tries again.
//
// Throws ValidationError when the bytes are not one well-formed CBOR data item or do
// not match the schema; SchemaLoadError or CddlSyntaxError (both std::runtime_error)
// when the schema cannot be loaded.
void validate_cbor(const QByteArray& encoded);

} // namespace quillark::pelcap
