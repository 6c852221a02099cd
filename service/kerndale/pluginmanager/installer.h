#pragma once
// What the plug-in manager checks before it runs a plug-in's installer or uninstaller, and how it
// reads the version of a plug-in file.
//
// An installer is trusted when its SHA-256 digest equals the one recorded for it and its detached
// signature, the file of the same name followed by ".sig" (an RSA or EC signature over the
// SHA-256 digest of the file's bytes, as "openssl dgst -sha256 -sign" writes it), verifies
// against the public key (PEM) whose file the machine registry value kPluginSigningKeyValue under
// the service key names. No key configured means no installer is trusted.
//
// Versions: a program of this system carries its version block (common/module/versioninfo.h);
// any other file, such as a script, states its version in a line "# FileVersion: a.b.c.d" within
// its first 4 KiB (the line is part of the signed bytes).
#include <filesystem>
#include <string>
#include <string_view>

#include "common/module/versioninfo.h"

namespace vm {

inline constexpr std::string_view kPluginSigningKeyValue = "PluginSigningKey";
inline constexpr std::string_view kSignatureSuffix = ".sig";

// Lower-case hexadecimal SHA-256 of aBytes.
std::string Sha256Hex(std::string_view aBytes);

// Whether aSignature is a valid signature of aBytes by the key aPublicKeyPem; aError tells why not.
bool VerifyDetachedSignature(std::string_view aBytes, std::string_view aSignature, std::string_view aPublicKeyPem,
                             std::string& aError);

// The path of the public key file named in the machine registry; empty when none is set.
std::string ConfiguredSigningKeyPath();

// Reads a whole file into aBytes (at most aMaxBytes); false when it cannot be read or is larger.
bool ReadWholeFile(const std::filesystem::path& aPath, std::string& aBytes, uintmax_t aMaxBytes = 512u << 20);

// The file version of a plug-in, installer or host program file (see above); false when the file
// cannot be read or states none. aProduct: the product version of a version block instead.
bool ReadPluginFileVersion(const std::filesystem::path& aPath, TVersionRec& aVersion, bool aProduct = false);

// The version in text form "a_b_c" (major, minor, release).
std::string VersionUnderscoreText(uint64_t aVersion);

}  // namespace vm
