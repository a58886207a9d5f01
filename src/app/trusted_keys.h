#pragma once
// The public keys whose release packages both windows program: those of the trusted-key
// directories (release_package.h) and the .pub files the user added in the settings.
#include "package/minisign.h"

#include <QStringList>

#include <vector>

namespace quillark {

// The settings' list of extra public key files, by path.
inline constexpr const char* TRUSTED_KEYS_SETTING = "trusted_keys";

QStringList trusted_key_files();
// Throws package::SignatureError or package::PackageError when a listed file is not a key.
std::vector<package::PublicKey> trusted_keys();

} // namespace quillark
