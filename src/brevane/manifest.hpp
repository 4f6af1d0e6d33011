#pragma once
/// @file
/// The small text file that describes a module, kept beside its library.
///
///   # comment
///   library = hdr.so          bare file name in the manifest's own directory
///   type    = tessane         library type the module serves
///   roles   = input output    what it makes
///   accepts = .hdr .pic       file extensions (leading '.') or URI schemes (trailing ':'), any role
///   reads   = .mp2            patterns for the input role only (optional)
///   writes  = .raw            patterns for the output role only (optional)
///   magic   = 0:233f5241      signatures of the formats it reads (optional; magic.hpp)
///   merit   = 100             higher first when several modules accept a URI
///   input.fps = int 1..1000 25 : frames per second
///                             a query parameter of a role (parameters.hpp), one line each
///   abi     = 1               framework contract the module was built for
///
/// A module needs accepts, reads or writes; the manifests of before reads and
/// writes (accepts alone) keep their meaning.
#include "brevane/magic.hpp"
#include "brevane/parameters.hpp"
#include "brevane/uri.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace brevane {

struct manifest {
    std::string path;  // of the manifest file itself
    std::string name;  // file name without the extension
    std::string library;
    std::string type;
    std::vector<std::string> roles;
    std::vector<std::string> accepts;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    std::vector<magic_signature> magic;
    std::vector<parameter_spec> parameters;  // in the order of their lines
    int merit = 0;
    int abi = 0;

    std::string library_path() const;
    bool has_role(const std::string& role) const;
    /// By accepts alone, or by accepts and the role's own list.
    bool accepts_uri(const std::string& text) const;
    bool accepts_uri(const uri& target) const;
    bool accepts_uri(const uri& target, const std::string& role) const;
    /// The patterns that hold for a role: accepts, then reads (input) or writes (output).
    std::vector<std::string> patterns_for(const std::string& role) const;
    /// Of the library type and role, reading files whose first bytes carry one of its signatures.
    bool recognises(const std::string& type, const std::string& role, const std::string& head) const;
    /// Of the library type, with the role, accepting the URI by its patterns.
    bool serves(const std::string& type, const std::string& role, const std::string& text) const;
    bool serves(const std::string& type, const std::string& role, const uri& target) const;
};

/// A module's name: its manifest's file name without the extension.
std::string module_name_of(const std::string& manifest_path);

/// Whether a library name lies beside its manifest: no directories, no way up.
bool is_bare_file_name(const std::string& name);

constexpr const char* manifest_extension = ".brevane";

/// Parses manifest text; on failure (a line that is no key = value, an unknown
/// or repeated key, a bad value, a required key missing) answers nothing and
/// says why in error, naming the line.
std::optional<manifest> parse_manifest(const std::string& text, const std::string& path,
                                       std::string& error);

}  // namespace brevane
}  // namespace vesk
