/*
 * Declares the prelude text as one constant pointer, defined elsewhere.
 */
#pragma once

namespace quillark::pelcap::cddl {

extern const char* const kPrelude;

} // namespace quillark::pelcap::cddl
