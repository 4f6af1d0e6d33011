/*
 * Formats a manifest_fields as "key = value" lines and stores them as a .brevane file, whose path
 * goes back to the caller.
 */
#include "manifest_writer.hpp"

#include <fstream>
#include <stdexcept>

namespace test_support {

std::string manifest_text(const manifest_fields& fields) {
    return "library = " + fields.library + "\ntype = " + fields.type + "\nroles = " + fields.roles +
           "\naccepts = " + fields.accepts + "\nmerit = " + std::to_string(fields.merit) +
           "\nabi = " + std::to_string(fields.abi) + "\n";
}

std::string write_manifest(const std::string& directory, const std::string& name, const manifest_fields& fields) {
    const std::string path = directory + "/" + name + ".brevane";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << manifest_text(fields);
    // A failed open leaves the stream in a failed state too, so this check also catches a
    // directory that does not exist.
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace test_support
