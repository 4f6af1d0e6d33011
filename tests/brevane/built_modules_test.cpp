// Every module this build produced: its manifest parses, its library opens and
// exports the four entry points and the framework's ABI version, and the
// registry can load it.
#include <brevane/brevane.hpp>
// The framework's own records, which the installed headers leave out.
#include "brevane/manifest.hpp"
#include "brevane/module.hpp"
#include "brevane/registry.hpp"

#include <boost/filesystem.hpp>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace bv = vesk::brevane;
namespace fs = boost::filesystem;

namespace {

std::vector<fs::path> files_with_extension(const fs::path& directory, const std::string& extension) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().extension() == extension) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<bv::module> registered(const fs::path& manifest_path) {
    for (const auto& known : bv::registry::instance().modules())
        if (fs::equivalent(known->description().path, manifest_path)) return known;
    return nullptr;
}

}  // namespace

TEST(BuiltModules, EveryManifestLoadsAndResolvesItsEntryPoints) {
    const fs::path directory = CORVANE_MODULE_DIR;
    const auto manifests = files_with_extension(directory, bv::manifest_extension);
    std::set<std::string> libraries;
    bool saw_falloff = false;
    for (const fs::path& manifest_path : manifests) {
        SCOPED_TRACE(manifest_path.string());
        saw_falloff = saw_falloff || manifest_path.filename() == "falloff.brevane";
        std::string error;
        const auto description = bv::parse_manifest(read_file(manifest_path), manifest_path.string(), error);
        ASSERT_TRUE(description) << error;
        EXPECT_EQ(description->abi, bv::abi_version);
        EXPECT_TRUE(description->type == "corvane" || description->type == "tessane") << description->type;
        libraries.insert(description->library);

        const auto known = registered(manifest_path);
        ASSERT_NE(known, nullptr) << "not in the registry's default scan";
        EXPECT_TRUE(known->load()) << known->reason();
        EXPECT_EQ(known->state(), bv::module_state::loaded);
        EXPECT_EQ(known->reason(), "");

        // Opened again after the registry did, so closing it does not unload it.
        void* handle = dlopen(description->library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        for (const char* entry : {"brevmod_init", "brevmod_uninit", "brevmod_create_plugin", "brevmod_destroy_plugin"})
            EXPECT_NE(dlsym(handle, entry), nullptr) << entry;
        const auto* exported_abi = static_cast<const int*>(dlsym(handle, "brevmod_abi"));
        ASSERT_NE(exported_abi, nullptr) << "brevmod_abi";
        EXPECT_EQ(*exported_abi, bv::abi_version);
        dlclose(handle);
    }
    EXPECT_TRUE(saw_falloff);

    // No library in the directory goes without a manifest.
    for (const fs::path& library : files_with_extension(directory, ".so"))
        EXPECT_EQ(libraries.count(library.filename().string()), 1u) << library;
}
