#pragma once
// Module manifests written by tests, for modules installed in a scratch directory.
#include <brevane/module_entry.hpp>

#include <string>

namespace test_support {

struct manifest_fields {
    std::string library;  // bare file name beside the manifest
    std::string accepts;
    std::string type = "tessane";
    std::string roles = "input";
    int merit = 100;
    int abi = vesk::brevane::abi_version;
};

// The manifest text for the fields.
std::string manifest_text(const manifest_fields& fields);
// Writes <directory>/<name>.brevane; answers its path.
std::string write_manifest(const std::string& directory, const std::string& name, const manifest_fields& fields);

}  // namespace test_support
