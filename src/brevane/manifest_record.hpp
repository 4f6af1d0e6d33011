#pragma once
/// @file
/// A parsed manifest as bytes, for the discovery cache: written by this build
/// of the framework and read back by it, so that a program finds its modules
/// without reading and parsing every manifest again. Reading trusts nothing
/// of the bytes: every length is checked against what is left, and a record
/// that could not have come from parse_manifest (a library outside the
/// manifest's directory, a signature reaching past max_magic_reach) is
/// refused.
#include "brevane/manifest.hpp"

#include <cstddef>
#include <string>

namespace vesk {
namespace brevane {

/// Appends the manifest's fields (not its path nor its name: the file it came
/// from gives both) to out.
void append_manifest_record(const manifest& description, std::string& out);

/// The manifest of a record, with path and the name taken from it; false when
/// the bytes are not one whole record of append_manifest_record.
bool read_manifest_record(const char* bytes, std::size_t size, const std::string& path, manifest& out);

}  // namespace brevane
}  // namespace vesk
