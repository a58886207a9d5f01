#pragma once
// A verified package's images as the list a module is programmed with, in the bootloader's
// order: the system image, its part 2, the user application, the network information, then a
// merged file's parts. Every entry streams over the verified bytes themselves (shared, not
// copied), so nothing can change between the check and the programming.
#include "link/merged_image.h"
#include "package/release_package.h"

namespace quillark::package {

// Throws LinkError (ImageFileError for a merged file with an empty or repeated part).
ProgrammingList package_update_list(const VerifiedPackage& package);

} // namespace quillark::package
