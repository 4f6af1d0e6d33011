// Discovery with real modules: probe libraries built with the tests are copied
// into temporary directories beside manifests written here.
#include <brevane/brevane.hpp>
// The framework's own records, which the installed headers leave out.
#include "brevane/find_plugin.hpp"
#include "brevane/manifest.hpp"
#include "brevane/module.hpp"
#include "brevane/registry.hpp"
#include <tessane/tessane_plugin.hpp>

#include "manifest_writer.hpp"
#include "scratch_directory.hpp"

#include <boost/filesystem.hpp>
#include <boost/pointer_cast.hpp>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bv = vesk::brevane;
namespace fs = boost::filesystem;
namespace ts = vesk::tessane::ts;

namespace {

using temp_directory = test_support::scratch_directory;

void write_file(const fs::path& path, const std::string& text) {
    // The temporary stream truncates an older file and closes at the end of the statement, so a
    // scan started right after this call reads the new text.
    std::ofstream(path.string(), std::ios::binary) << text;
}

// The defaults describe a module this framework would take, so a test spells out just the field it
// bends. The accepts text may hold several patterns separated by spaces, as in ".Probe probe:".
void write_manifest(const fs::path& path, const std::string& library, const std::string& accepts, int merit = 100,
                    const std::string& type = "tessane", int abi = bv::abi_version) {
    test_support::manifest_fields fields{library, accepts, type};
    fields.merit = merit;
    fields.abi = abi;
    write_file(path, test_support::manifest_text(fields));
}

// A fresh copy of a probe module: a file this process has never opened, so
// the loader's state tells whether the framework opened it.
void install_probe(const std::string& probe, const fs::path& as) {
    // copy_file throws when the target exists, so a test that swaps a library has to remove the
    // old copy first.
    fs::copy_file(fs::path(PROBE_MODULE_DIR) / (probe + ".so"), as);
}

bool is_open(const fs::path& library) {
    // With RTLD_NOLOAD the loader returns a handle only for a library that is already open, so
    // asking does not change the answer.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);  // NOLOAD took a reference
    return handle != nullptr;
}

// One of the good probe's call counters, -1 when the probe is not open.
int probe_counter(const fs::path& library, const char* name) {
    // RTLD_NOLOAD again: a counter read must not open the library itself, or a check for "not
    // loaded" would load it.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return -1;
    const auto counter = reinterpret_cast<int (*)()>(dlsym(handle, name));
    // A missing symbol gives -1 too, so an expected count of 0 or 1 also proves that the library
    // is open and has the counter.
    const int value = counter != nullptr ? counter() : -1;
    dlclose(handle);
    return value;
}

// What the loader itself says when it cannot open a file.
std::string open_error(const fs::path& library) {
    // Callers pass a file that is expected to fail. Should it open after all, the reference is
    // given back and the returned text matches no reason a module would report.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        dlclose(handle);
        return "(opened)";
    }
    // dlopen has just failed, so dlerror has a message here and not a null pointer.
    return dlerror();
}

// Runs one discovery and copies the proxies out, so they outlive the local discover_query. It also
// checks that the query's boolean result agrees with whether it holds candidates.
std::vector<bv::plugin_proxy> query(const wchar_t* type, const wchar_t* role, const std::wstring& uri) {
    bv::discover_query found;
    const bool any = found(type, role, uri);
    EXPECT_EQ(any, found.size() != 0);
    return {found.begin(), found.end()};
}

// Keeps the order of the proxies, so comparing the result with a list checks the ranking as well
// as the membership.
std::vector<std::string> names(const std::vector<bv::plugin_proxy>& proxies) {
    std::vector<std::string> out;
    for (const auto& proxy : proxies) out.push_back(proxy.description().name);
    return out;
}

// Finds the registry's record for a manifest by comparing path texts, so it has to be given the
// path as the scan forms it: search directory, then file name. Unlike a query it also finds
// unusable modules. Null when the scan did not list the file.
std::shared_ptr<bv::module> listed(const fs::path& manifest_path) {
    for (const auto& known : bv::registry::instance().modules())
        if (fs::path(known->description().path) == manifest_path) return known;
    return nullptr;
}

// An empty part is found in any text, so a table row with an empty reason passes this check
// whatever the module says; such rows need another check for success.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test a scratch directory and puts back the process-wide state the tests change: the
// BREVANE_PLUGIN_PATH variable and the registry's search paths. TearDown runs before the members
// are destroyed, so the registry has left the scratch directory before that goes.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("BREVANE_PLUGIN_PATH");
        // A flag of its own keeps a variable that is unset apart from one set to the empty string,
        // so each is restored as it was.
        had_environment_ = path != nullptr;
        // Copied, because a later setenv may invalidate the pointer getenv returned.
        if (had_environment_) environment_ = path;
    }
    // Later tests in this process see the real modules again.
    void TearDown() override {
        if (had_environment_)
            setenv("BREVANE_PLUGIN_PATH", environment_.c_str(), 1);
        else
            unsetenv("BREVANE_PLUGIN_PATH");
        // Comes after the variable is restored, since resetting the search paths reads it.
        bv::registry::instance().reset_search_paths();
    }

    temp_directory dir;

private:
    bool had_environment_ = false;
    std::string environment_;
};

}  // namespace

// Two directories with one module each, given explicitly, must be all the registry sees: first in
// its listing, then in a query for a pattern the build's own module also serves, and last with the
// environment pointing at the build's modules.
TEST_F(Discovery, ScansOnlyTheDirectoriesGiven) {
    temp_directory second;
    install_probe("good_probe", dir / "good.so");
    write_manifest(dir / "good.brevane", "good.so", ".falloff");
    install_probe("good_probe", second / "other.so");
    write_manifest(second / "other.brevane", "other.so", ".other");

    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str(), second.str()});
    EXPECT_EQ(registry.search_paths(), (std::vector<std::string>{dir.str(), second.str()}));

    const auto modules = registry.modules();
    ASSERT_EQ(modules.size(), 2u);
    // Records follow the order of the search paths, so the module of the first directory comes
    // first.
    EXPECT_EQ(fs::path(modules[0]->description().path), dir / "good.brevane");
    EXPECT_EQ(fs::path(modules[1]->description().path), second / "other.brevane");

    // The build's own falloff module is out of sight.
    const auto falloff = query(L"tessane", L"input", L"8.falloff");
    // The module in the second directory accepts .other alone, so one candidate is left.
    ASSERT_EQ(falloff.size(), 1u);
    EXPECT_EQ(fs::path(falloff[0].description().path), dir / "good.brevane");

    // A list set by the caller no longer reads the environment.
    setenv("BREVANE_PLUGIN_PATH", CORVANE_MODULE_DIR, 1);
    // The rescan is what would bring the build's modules in if the variable still counted; the
    // number of records has to stay at two.
    registry.rescan();
    EXPECT_EQ(registry.modules().size(), 2u);
}

// Checks the order of the search path, then its effect: with equal merit the module found earlier
// is preferred, and the one behind it stays available as the next candidate.
TEST_F(Discovery, EnvironmentDirectoriesComeBeforeTheDefault) {
    temp_directory second;
    std::string error;
    // The merit is read from the build's own manifest rather than written here, so the tie holds
    // when that manifest changes.
    std::ifstream falloff_file(CORVANE_MODULE_DIR "/falloff.brevane");
    const std::string falloff_text((std::istreambuf_iterator<char>(falloff_file)), std::istreambuf_iterator<char>());
    const auto falloff = bv::parse_manifest(falloff_text, "falloff.brevane", error);
    ASSERT_TRUE(falloff) << error;
    // Same merit as the build's falloff module: only the search order separates them.
    install_probe("good_probe", dir / "shadow.so");
    write_manifest(dir / "shadow.brevane", "shadow.so", ".falloff", falloff->merit);

    // The doubled and the trailing colon make empty entries, which have to be dropped: "A::B:"
    // gives A, B and then the default directory, three paths and not five.
    setenv("BREVANE_PLUGIN_PATH", (dir.str() + "::" + second.str() + ":").c_str(), 1);
    auto& registry = bv::registry::instance();
    // Setting the variable is not enough; the reset makes the registry take its paths from the
    // environment again.
    registry.reset_search_paths();
    EXPECT_EQ(registry.search_paths(),
              (std::vector<std::string>{dir.str(), second.str(), bv::registry::default_directory()}));
    // Compared as files and not as text, since the two may spell one directory differently.
    EXPECT_TRUE(fs::equivalent(bv::registry::default_directory(), CORVANE_MODULE_DIR));

    const auto modules = registry.modules();
    // A lower bound, because the default directory adds however many modules the build produced.
    ASSERT_GE(modules.size(), 2u);
    EXPECT_EQ(fs::path(modules[0]->description().path), dir / "shadow.brevane");

    const auto candidates = query(L"tessane", L"input", L"8.falloff");
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(fs::path(candidates[0].description().path), dir / "shadow.brevane");
    // The search starts after the first candidate: the shadowing module goes ahead of the real one
    // but does not hide it.
    const bool real_one_follows =
        std::any_of(candidates.begin() + 1, candidates.end(), [](const bv::plugin_proxy& proxy) {
            return fs::equivalent(proxy.description().path, CORVANE_MODULE_DIR "/falloff.brevane");
        });
    EXPECT_TRUE(real_one_follows);

    // Without the variable only the default directory is left.
    unsetenv("BREVANE_PLUGIN_PATH");
    registry.reset_search_paths();
    EXPECT_EQ(registry.search_paths(), (std::vector<std::string>{bv::registry::default_directory()}));
}

// Four manifests share the pattern "probe" in different letter cases, as an extension, a scheme or
// both. The queries then show that type and role select, letter case does not count, and merit
// alone sets the order.
TEST_F(Discovery, CandidatesComeByMeritAndMatchIgnoringCase) {
    install_probe("good_probe", dir / "good.so");
    install_probe("null_create_probe", dir / "null.so");
    // Named so that directory order differs from merit order.
    write_manifest(dir / "a_low.brevane", "good.so", ".Probe probe:", 10);
    write_manifest(dir / "b_high.brevane", "null.so", ".PROBE", 200);
    write_manifest(dir / "c_mid.brevane", "good.so", "PROBE:", 50);
    // Has the highest merit of the four but another type, so it would head the tessane lists below
    // if type were ignored.
    write_manifest(dir / "d_media.brevane", "good.so", ".probe", 999, "corvane");
    bv::registry::instance().set_search_paths({dir.str()});

    // The extension matches b_high (200) and a_low (10); c_mid has the scheme pattern alone and
    // stays out.
    EXPECT_EQ(names(query(L"tessane", L"input", L"/x/Pic.pRoBe")), (std::vector<std::string>{"b_high", "a_low"}));
    // The scheme matches c_mid (50) and a_low (10), which lists both forms; b_high has just the
    // extension.
    EXPECT_EQ(names(query(L"tessane", L"input", L"Probe:thing")), (std::vector<std::string>{"c_mid", "a_low"}));
    EXPECT_EQ(names(query(L"corvane", L"input", L"a.probe")), (std::vector<std::string>{"d_media"}));
    EXPECT_TRUE(query(L"tessane", L"output", L"a.probe").empty());
    // A pattern has to match whole: ".probes" is longer than the extension, and "xprobe:" merely
    // ends in the scheme.
    EXPECT_TRUE(query(L"tessane", L"input", L"a.probes").empty());
    EXPECT_TRUE(query(L"tessane", L"input", L"xprobe:thing").empty());
}

// Puts one module of each kind into a single directory, and checks what each record says after the
// scan and again after a load. It then checks which libraries stayed closed, which modules remain
// candidates, and that nothing was printed on the way.
TEST_F(Discovery, ListsEveryModuleWithItsStateAndWhyItIsUnusable) {
    install_probe("good_probe", dir / "good.so");
    install_probe("no_destroy_probe", dir / "no_destroy.so");
    install_probe("null_create_probe", dir / "null_create.so");
    install_probe("good_probe", dir / "other_abi.so");
    install_probe("future_abi_probe", dir / "future_abi.so");
    install_probe("no_abi_probe", dir / "no_abi.so");
    write_file(dir / "junk.so", "this text is not a shared library, whatever its name says\n");
    write_manifest(dir / "good.brevane", "good.so", ".probe");
    write_manifest(dir / "no_destroy.brevane", "no_destroy.so", ".probe");
    write_manifest(dir / "null_create.brevane", "null_create.so", ".probe");
    write_manifest(dir / "junk.brevane", "junk.so", ".probe");
    write_manifest(dir / "absent.brevane", "absent.so", ".probe");
    // The library is a good one; the manifest alone states the wrong version, so this is refused
    // at the scan.
    write_manifest(dir / "other_abi.brevane", "other_abi.so", ".probe", 100, "tessane", bv::abi_version + 1);
    // The reverse case: the manifest states the right version and the library exports another,
    // which shows only when a load is tried.
    write_manifest(dir / "future_abi.brevane", "future_abi.so", ".probe");
    write_manifest(dir / "no_abi.brevane", "no_abi.so", ".probe");
    write_manifest(dir / "escape.brevane", "../good.so", ".probe");
    // The second line has no equals sign, and the reason is expected to point at it by number.
    write_file(dir / "malformed.brevane", "library = good.so\nthis line is no pair\n");
    // One line of 2 + 100000 + 1 = 100003 bytes, expected to be refused as unreadable and not for
    // its content.
    write_file(dir / "huge.brevane", "# " + std::string(100000, 'x') + "\n");
    write_file(dir / "not_a_manifest.txt", "library = good.so\n");

    // Capturing starts before the first scan, so output from scanning, loading or refusing would
    // all show up at the end.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str()});
    // One record for each of the eleven .brevane files, broken ones included; the libraries and
    // the .txt file make none.
    EXPECT_EQ(registry.modules().size(), 11u);

    struct expectation {
        const char* manifest;
        bv::module_state before;  // after the scan
        bv::module_state after;   // after a load was tried
        std::string reason;       // part of the reason; empty when usable
    };
    // The row for junk takes its text from the loader at run time, so it does not depend on how
    // this system words the error.
    const std::vector<expectation> table = {
        {"good", bv::module_state::found, bv::module_state::loaded, ""},
        {"null_create", bv::module_state::found, bv::module_state::loaded, ""},
        {"no_destroy", bv::module_state::found, bv::module_state::unusable, "brevmod_destroy_plugin"},
        {"junk", bv::module_state::found, bv::module_state::unusable, open_error(dir / "junk.so")},
        {"absent", bv::module_state::found, bv::module_state::unusable, "absent.so: No such file or directory"},
        {"other_abi", bv::module_state::unusable, bv::module_state::unusable,
         "ABI " + std::to_string(bv::abi_version + 1)},
        // A library whose exported version differs from its manifest's is closed before it runs.
        {"future_abi", bv::module_state::found, bv::module_state::unusable,
         "exports framework ABI " + std::to_string(bv::abi_version + 1) + ", this framework is ABI " +
             std::to_string(bv::abi_version)},
        {"no_abi", bv::module_state::found, bv::module_state::unusable, "exports no brevmod_abi"},
        {"escape", bv::module_state::unusable, bv::module_state::unusable, "bare file name"},
        {"malformed", bv::module_state::unusable, bv::module_state::unusable, "line 2"},
        {"huge", bv::module_state::unusable, bv::module_state::unusable, "cannot read"},
    };
    for (const expectation& row : table) {
        SCOPED_TRACE(row.manifest);
        const fs::path manifest_path = dir / (std::string(row.manifest) + ".brevane");
        const auto known = listed(manifest_path);
        ASSERT_NE(known, nullptr);
        EXPECT_EQ(known->description().name, row.manifest);
        // Has to be read before load(), which moves a module from found to loaded or unusable.
        EXPECT_EQ(known->state(), row.before);
        // Called for modules the scan already refused as well: the load has to fail and leave them
        // unusable.
        const bool usable = known->load();
        EXPECT_EQ(usable, row.after == bv::module_state::loaded);
        EXPECT_EQ(known->state(), row.after);
        const std::string reason = known->reason();
        if (row.after == bv::module_state::loaded) {
            EXPECT_EQ(reason, "");
            continue;
        }
        // A refusal names the manifest it belongs to, whatever stage it came from.
        EXPECT_TRUE(contains(reason, manifest_path.string())) << reason;
        EXPECT_TRUE(contains(reason, row.reason)) << reason;
    }

    // A missing entry point is reported with the loader's own words.
    void* no_destroy = dlopen((dir / "no_destroy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(no_destroy, nullptr);
    // Clears any earlier error, so the text read below belongs to the dlsym call.
    dlerror();
    EXPECT_EQ(dlsym(no_destroy, "brevmod_destroy_plugin"), nullptr);
    // Taken before dlclose, which may replace the loader's message.
    const std::string missing_text = dlerror();
    dlclose(no_destroy);
    EXPECT_TRUE(contains(listed(dir / "no_destroy.brevane")->reason(), missing_text));

    // The module built for another ABI was never opened.
    EXPECT_FALSE(bv::plugin_proxy(listed(dir / "other_abi.brevane")).create_plugin(""));
    // The attempt goes through a proxy made by hand, because a query leaves unusable modules out
    // and would never ask this one for a plug-in.
    EXPECT_FALSE(is_open(dir / "other_abi.so"));
    // Unlike other_abi, these could not be judged by their manifests; having failed the check of
    // the exported version, they must not stay open.
    for (const char* probe : {"future_abi", "no_abi"}) EXPECT_FALSE(is_open(dir / (std::string(probe) + ".so"))) << probe;

    // Only the usable ones remain candidates; the null factory makes nothing.
    const auto candidates = query(L"tessane", L"input", L"x.probe");
    // Both have merit 100, so they keep the order in which they are listed.
    EXPECT_EQ(names(candidates), (std::vector<std::string>{"good", "null_create"}));
    EXPECT_TRUE(candidates[0].create_plugin(""));
    // A factory that returns null gives an empty pointer. The module itself still counts as
    // loaded, as the table above expects.
    EXPECT_FALSE(candidates[1].create_plugin(""));

    // The framework prints nothing of its own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Follows one module from scan to shutdown and checks at each step, by the loader's state and the
// probe's counters, that the library opens at the first plug-in and that init and uninit run once
// each.
TEST_F(Discovery, LoadsOnFirstUseInitialisesOnceAndKeepsLoadedModulesOnRescan) {
    const fs::path library = dir / "good.so";
    install_probe("good_probe", library);
    write_manifest(dir / "good.brevane", "good.so", ".probe");
    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str()});

    const auto module = listed(dir / "good.brevane");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->state(), bv::module_state::found);
    const auto candidates = query(L"tessane", L"input", L"x.probe");
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_FALSE(is_open(library)) << "discovery alone must not open a library";

    const auto first = candidates[0].create_plugin("");
    const auto second = candidates[0].create_plugin("");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Each call makes an object of its own; just the library and its initialisation are shared.
    EXPECT_NE(first, second);
    EXPECT_EQ(module->state(), bv::module_state::loaded);
    EXPECT_EQ(probe_counter(library, "probe_init_calls"), 1);

    // The scan is cached until asked for again; a rescan keeps the loaded record.
    write_manifest(dir / "later.brevane", "good.so", ".later");
    // The second manifest is already on disk, yet the count stays at one until rescan() is called.
    EXPECT_EQ(registry.modules().size(), 1u);
    registry.rescan();
    EXPECT_EQ(registry.modules().size(), 2u);
    // The same shared record and not an equal copy, so the loaded state and the proxies made
    // earlier carry on.
    EXPECT_EQ(listed(dir / "good.brevane"), module);
    EXPECT_EQ(module->state(), bv::module_state::loaded);
    EXPECT_TRUE(query(L"tessane", L"input", L"x.probe")[0].create_plugin(""));
    EXPECT_EQ(probe_counter(library, "probe_init_calls"), 1);

    // Shutdown calls brevmod_uninit once, however often it runs.
    EXPECT_EQ(probe_counter(library, "probe_uninit_calls"), 0);
    registry.shutdown();
    registry.shutdown();
    // A count of 1, where probe_counter gives -1 for a closed library, also shows that shutdown
    // leaves the library open.
    EXPECT_EQ(probe_counter(library, "probe_uninit_calls"), 1);
}

// Follows the lifetime of one plug-in object through two shared pointers of different types; the
// probe counts the destruction, which has to come with the last owner and not before.
TEST_F(Discovery, PluginObjectsAreDestroyedThroughTheModule) {
    const fs::path library = dir / "good.so";
    install_probe("good_probe", library);
    write_manifest(dir / "good.brevane", "good.so", ".probe");
    bv::registry::instance().set_search_paths({dir.str()});

    const auto candidates = query(L"tessane", L"input", L"x.probe");
    ASSERT_EQ(candidates.size(), 1u);
    auto plugin = candidates[0].create_plugin("");
    // The cast shares ownership with the first pointer, so the object now has two owners.
    auto image_plugin = boost::dynamic_pointer_cast<ts::tessane_plugin>(plugin);
    ASSERT_TRUE(image_plugin);
    const ts::picture_ptr picture = image_plugin->load("x.probe");
    ASSERT_TRUE(picture);
    // The width tells that the picture came from the probe's own load, reached through the
    // interface.
    EXPECT_EQ(picture->width(), 3);

    EXPECT_EQ(probe_counter(library, "probe_destroyed"), 0);
    plugin.reset();
    EXPECT_EQ(probe_counter(library, "probe_destroyed"), 0) << "another owner still holds it";
    // One owner is left, so the next reset has to destroy the object; if something in the
    // framework kept a reference, this would show it.
    EXPECT_EQ(image_plugin.use_count(), 1);
    image_plugin.reset();
    EXPECT_EQ(probe_counter(library, "probe_destroyed"), 1);
}

// Files that must never stop a scan or a load: none of them is waited on,
// and none is handed to the loader.
TEST_F(Discovery, HostileFilesAreRefusedWithoutBlockingOrCrashing) {
    // A hang here is the fault itself; end the process rather than wait.
    alarm(30);
    // A sound module beside the broken ones shows later that they do not spoil the scan for it.
    install_probe("good_probe", dir / "good.so");
    write_manifest(dir / "good.brevane", "good.so", ".probe");
    install_probe("good_probe", dir / "short.so");
    // The first 4096 bytes keep the ELF header, so the cut has to be noticed by comparing the
    // segments with the size of the file.
    fs::resize_file(dir / "short.so", 4096);
    write_manifest(dir / "short.brevane", "short.so", ".probe");
    install_probe("good_probe", dir / "headers_only.so");
    // An ELF header is 52 or 64 bytes long, so 40 bytes end inside it.
    fs::resize_file(dir / "headers_only.so", 40);
    write_manifest(dir / "headers_only.brevane", "headers_only.so", ".probe");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. It is
    // tried as a library and, below, as a manifest.
    ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);
    write_manifest(dir / "fifo_library.brevane", "fifo.so", ".probe");
    ASSERT_EQ(mkfifo((dir / "fifo.brevane").c_str(), 0600), 0);
    // Following this link would read the test's own standard input, which may be a terminal and
    // wait for keys.
    fs::create_symlink("/dev/stdin", dir / "stdin.brevane");
    fs::create_directory(dir / "directory.brevane");

    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str()});
    ASSERT_EQ(registry.modules().size(), 7u);
    struct expectation {
        const char* manifest;
        std::string reason;  // part of it; empty when the module loads
    };
    const std::vector<expectation> table = {
        {"good", ""},
        {"short", "cut short: a loadable segment ends past the end of its 4096 bytes"},
        {"headers_only", "cut short: the ELF header ends"},
        {"fifo_library", "fifo.so: not a regular file"},
        {"fifo", "cannot read the manifest: not a regular file"},
        {"stdin", "cannot read the manifest: not a regular file"},
        {"directory", "cannot read the manifest: not a regular file"},
    };
    for (const expectation& row : table) {
        SCOPED_TRACE(row.manifest);
        const auto known = listed(dir / (std::string(row.manifest) + ".brevane"));
        ASSERT_NE(known, nullptr);
        // The load succeeds for the row without a reason and has to fail for the others.
        EXPECT_EQ(known->load(), row.reason.empty());
        EXPECT_TRUE(contains(known->reason(), row.reason)) << known->reason();
    }
    // A cut library must be refused before it is mapped: touching a page past the end of its file
    // raises SIGBUS instead of an error that can be reported.
    EXPECT_FALSE(is_open(dir / "short.so"));
    // The good one still serves: the broken ones are passed over.
    EXPECT_EQ(names(query(L"tessane", L"input", L"x.probe")), (std::vector<std::string>{"good"}));
    // Cancels the timer, which would otherwise end the process during a later test.
    alarm(0);
}

// The probe chooses what to throw by the argument it is given, "std" or "int". Neither exception
// may leave create_plugin: the caller gets an empty pointer and finds the reason in
// last_refusal().
TEST_F(Discovery, ExceptionsFromAModuleBecomeFailuresWithAReason) {
    install_probe("throwing_probe", dir / "throwing.so");
    write_manifest(dir / "throwing.brevane", "throwing.so", ".probe");
    bv::registry::instance().set_search_paths({dir.str()});
    const auto candidates = query(L"tessane", L"input", L"x.probe");
    ASSERT_EQ(candidates.size(), 1u);
    const std::vector<std::pair<const char*, const char*>> table = {
        {"std", "module throwing threw while making its plug-in: the probe refuses"},
        {"int", "module throwing threw while making its plug-in: an exception that is not a std::exception"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.first);
        // Cleared for each row, so a reason left by the row before cannot satisfy the check.
        bv::clear_refusal();
        EXPECT_FALSE(candidates[0].create_plugin(row.first));
        EXPECT_EQ(bv::last_refusal(), row.second);
    }
    // Through the one policy the factories use, too.
    EXPECT_FALSE(bv::find_plugin("tessane", "input", "x.probe").object);
    EXPECT_TRUE(contains(bv::last_refusal(), "not a std::exception")) << bv::last_refusal();
}

// A record taken before a rescan and the record the rescan makes name one
// library: loading both, even for a manifest changed in between, runs its
// brevmod_init once.
TEST_F(Discovery, RecordsAcrossARescanShareOneInitialisation) {
    const fs::path library = dir / "good.so";
    install_probe("good_probe", library);
    write_manifest(dir / "good.brevane", "good.so", ".probe", 100);
    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str()});
    // Holding this pointer keeps the old record alive after the registry has replaced it.
    const auto before = listed(dir / "good.brevane");
    ASSERT_NE(before, nullptr);
    registry.rescan();
    EXPECT_EQ(listed(dir / "good.brevane"), before) << "an unchanged manifest keeps its record";

    // The changed merit makes the rescan build a new record, while the library stays the same
    // file.
    write_manifest(dir / "good.brevane", "good.so", ".probe", 200);
    registry.rescan();
    const auto after = listed(dir / "good.brevane");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->description().merit, 200);
    // The old record still loads although the registry no longer lists it, as a proxy taken before
    // the rescan would need.
    EXPECT_TRUE(before->load());
    EXPECT_TRUE(after->load());
    EXPECT_EQ(probe_counter(library, "probe_init_calls"), 1);
    registry.shutdown();
    // Two records were loaded, but the library was initialised once and so is shut down once.
    EXPECT_EQ(probe_counter(library, "probe_uninit_calls"), 1);
}

// One thread rescans without pause while four others ask for the same twelve modules in the same
// order, so first loads collide with each other and with records being rebuilt. Each request must
// succeed, and each library be initialised once.
TEST_F(Discovery, RescansRacingFirstLoadsInitialiseEachLibraryOnce) {
    auto& registry = bv::registry::instance();
    constexpr int libraries = 12;
    for (int i = 0; i < libraries; ++i) {
        // Each module has its own copy of the probe and its own pattern, so every copy counts its
        // own initialisation.
        const std::string name = "probe" + std::to_string(i);
        install_probe("good_probe", dir / (name + ".so"));
        write_manifest(dir / (name + ".brevane"), name + ".so", "." + name);
    }
    registry.set_search_paths({dir.str()});
    std::atomic<bool> loading{true};
    std::thread rescanning([&] {
        while (loading) registry.rescan();
    });
    std::vector<std::thread> users;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&] {
            for (int i = 0; i < libraries; ++i) {
                const std::string uri = "x.probe" + std::to_string(i);
                if (bv::find_plugin("tessane", "input", uri).object) ++made;
            }
        });
    }
    // The order matters: the rescans go on until the last user is done, and the flag has to be
    // cleared before that thread is joined, or the join would never return.
    for (auto& user : users) user.join();
    loading = false;
    rescanning.join();
    // Four threads times twelve modules is 48 plug-ins; a request that met a half-made list would
    // leave the count short.
    EXPECT_EQ(made, 4 * libraries);
    for (int i = 0; i < libraries; ++i)
        EXPECT_EQ(probe_counter(dir / ("probe" + std::to_string(i) + ".so"), "probe_init_calls"), 1) << i;
    // The rescans neither lost a record nor listed one twice.
    EXPECT_EQ(registry.modules().size(), static_cast<std::size_t>(libraries));
}

// Once shut down, a module makes nothing more, even for a thread that was
// asking at that moment, and nothing new loads.
TEST_F(Discovery, NothingIsMadeOrLoadedAfterShutdown) {
    const fs::path library = dir / "good.so";
    install_probe("good_probe", library);
    write_manifest(dir / "good.brevane", "good.so", ".probe");
    install_probe("good_probe", dir / "later.so");
    write_manifest(dir / "later.brevane", "later.so", ".later");
    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str()});
    // Loads good before the shutdown and leaves later unopened, so the two kinds of refusal can be
    // told apart at the end.
    ASSERT_TRUE(bv::find_plugin("tessane", "input", "x.probe").object);

    std::atomic<int> refused{0};
    std::atomic<bool> started{false};
    std::thread maker([&] {
        // Until the shutdown refuses it, however late this thread runs
        // (a shutdown that never refuses hangs, and the test's timeout fails it).
        while (refused == 0) {
            started = true;
            if (!bv::find_plugin("tessane", "input", "x.probe").object) ++refused;
        }
    });
    while (!started) std::this_thread::yield();
    // The maker has started its loop by now, so the shutdown may fall into the middle of a
    // request.
    registry.shutdown();
    maker.join();
    // The loop ends at its first refusal, so the count is exactly one.
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(probe_counter(library, "probe_uninit_calls"), 1);
    // Counts objects the probe made once its uninit had run; a request under way has to finish
    // before that or be refused.
    EXPECT_EQ(probe_counter(library, "probe_made_after_uninit"), 0);

    EXPECT_FALSE(bv::find_plugin("tessane", "input", "x.probe").object);
    // A module that was loaded reports its own shutdown, while one that never was is refused on
    // behalf of the whole framework.
    EXPECT_TRUE(contains(bv::last_refusal(), "module good has been shut down")) << bv::last_refusal();
    EXPECT_FALSE(bv::find_plugin("tessane", "input", "x.later").object);
    EXPECT_TRUE(contains(bv::last_refusal(), "the framework has shut down")) << bv::last_refusal();
    EXPECT_FALSE(is_open(dir / "later.so"));
}

// The index under candidates answers what matching every manifest's patterns
// against the URI answers: the reference below, for a table of patterns and
// URIs that reach every way a pattern is filed.
TEST_F(Discovery, TheIndexAnswersAsMatchingEveryManifestWould) {
    const struct {
        const char* name;
        const char* lines;
    } manifests[] = {
        {"wav", "accepts = .wav\nroles = input output\nmerit = 10"},
        {"tarball", "accepts = .tar.gz\nmerit = 20"},
        {"gzip", "accepts = .gz .GZ\nmerit = 30"},
        {"scheme", "accepts = probe: .probe\nroles = input output\nmerit = 40"},
        {"everything", "accepts = *\nmerit = 5"},
        {"reads_only", "reads = .mp2\nwrites = .raw\nroles = input output\nmerit = 50"},
        {"slashed", "accepts = .d/x.wav\nmerit = 60"},
        {"media", "accepts = .wav probe:\ntype = corvane\nmerit = 70"},
        {"outputs", "accepts = .wav .png\nroles = output\nmerit = 80"},
        {"hidden", "accepts = .wav\nmerit = 90"},
    };
    // No good.so is put in the directory: listing and matching work from the manifests alone and
    // open no library.
    for (const auto& m : manifests)
        write_file(dir / (std::string(m.name) + ".brevane"),
                   std::string("library = good.so\ntype = tessane\nroles = input\nabi = ") +
                       std::to_string(bv::abi_version) + "\n" + m.lines + "\n");
    auto& registry = bv::registry::instance();
    registry.set_search_paths({dir.str()});
    ASSERT_EQ(registry.modules().size(), std::size(manifests));

    // Besides plain names the list has upper case, a bare ".wav", double extensions, schemes with
    // and without a path, a query part, a dot in a directory name and the empty URI.
    const char* uris[] = {"a.wav", "A.WAV", "/x/y/a.wav", ".wav", "a.wav.bak", "a.tar.gz", "b.gz", "c.GZ",
                          "probe:thing", "PROBE:x", "probe:a.wav", "file:///t/a.wav", "a.wav?fps=3", "a.mp2",
                          "a.raw", "d/x.wav", "e.d/x.wav", "noext", "dir.wav/file", "x.png", "template:", ""};
    int matched = 0;
    for (const char* uri : uris)
        for (const char* type : {"tessane", "corvane"})
            for (const char* role : {"input", "output", "Input"}) {
                // The reference goes through the records in listed order and keeps the usable ones
                // whose own description serves the request, without using the index.
                std::vector<std::shared_ptr<bv::module>> expected;
                for (const auto& known : registry.modules())
                    if (known->state() != bv::module_state::unusable && known->description().serves(type, role, uri))
                        expected.push_back(known);
                // Highest merit first, so hidden (90) stands before everything (5) where both
                // serve. The sort is stable because equal merits have to keep the listed order.
                std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                    return a->description().merit > b->description().merit;
                });
                // Compares pointers, so the index has to return the very same records in the very
                // same order.
                EXPECT_EQ(registry.candidates(type, role, uri), expected) << uri << " " << type << " " << role;
                matched += !expected.empty();
            }
    // The loops ask 22 x 2 x 3 = 132 questions; without this floor, a fault that left both sides
    // empty would pass.
    EXPECT_GT(matched, 40);  // the table reaches most routes, not only empty answers
}

// A manifest written again between scans, at once and to the same size, is
// read again: its file's times may not have moved.
TEST_F(Discovery, AManifestWrittenAgainIsReadAgain) {
    auto& registry = bv::registry::instance();
    write_manifest(dir / "changing.brevane", "good.so", ".aaa");
    registry.set_search_paths({dir.str()});
    EXPECT_EQ(registry.candidates("tessane", "input", "x.aaa").size(), 1u);
    // The patterns have equal length, so the file's size never changes. The last one returns to
    // the first content, which the registry must not take for the old record.
    for (const char* accepts : {".bbb", ".ccc", ".aaa"}) {
        write_manifest(dir / "changing.brevane", "good.so", accepts);
        registry.rescan();
        EXPECT_EQ(registry.candidates("tessane", "input", std::string("x") + accepts).size(), 1u) << accepts;
        EXPECT_EQ(registry.modules().size(), 1u);
    }
    // An earlier content must leave nothing behind in the index.
    EXPECT_TRUE(registry.candidates("tessane", "input", "x.bbb").empty());
}

// Modules from places others can write, or from outside their manifest's
// directory, are refused before their library is opened: the probe's
// constructor would write the mark file the moment it was.
TEST_F(Discovery, ModulesOthersCouldHavePlacedAreRefusedBeforeTheyRun) {
    // Holds the mark file and a good library outside the directories under test, so that the
    // symbolic link row has somewhere to lead.
    temp_directory elsewhere;
    install_probe("marking_probe", elsewhere / "marking.so");
    const fs::path mark = elsewhere / "mark";
    setenv("PROBE_LOAD_MARK", mark.c_str(), 1);
    struct row {
        const char* name;
        std::function<void(const fs::path& directory)> set_up;
        std::string reason;  // part of it; empty when the module loads
        bool needs_root = false;
    };
    const std::string other_uid = "owned by uid 65534, neither root nor the caller";
    // Each row spoils one thing in a module that would otherwise load. Mode 01777 passes where
    // 0777 does not, because the sticky bit keeps users from renaming or removing each other's
    // files.
    const std::vector<row> table = {
        {"trusted", [](const fs::path&) {}, ""},
        {"sticky directory, as /tmp", [](const fs::path& d) { fs::permissions(d, fs::perms(01777)); }, ""},
        {"directory writable by others", [](const fs::path& d) { fs::permissions(d, fs::perms(0777)); },
         "is writable by others"},
        {"directory of another user", [](const fs::path& d) { ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0); },
         other_uid, true},
        {"library writable by others", [](const fs::path& d) { fs::permissions(d / "marking.so", fs::perms(0757)); },
         "marking.so is writable by others"},
        {"manifest writable by its group",
         [](const fs::path& d) { fs::permissions(d / "marking.brevane", fs::perms(0664)); },
         "marking.brevane is writable by its group"},
        {"library of another user",
         [](const fs::path& d) { ASSERT_EQ(chown((d / "marking.so").c_str(), 65534, 65534), 0); }, other_uid, true},
        {"symbolic link out of the directory",
         [&](const fs::path& d) {
             // The library behind the link is a sound one, so its place is the one ground for
             // refusal.
             fs::remove(d / "marking.so");
             fs::create_symlink(elsewhere / "marking.so", d / "marking.so");
         },
         "leads out of its manifest's directory, to " + (elsewhere / "marking.so").string()},
        {"foreign library without the ABI symbol",
         [](const fs::path& d) {
             fs::remove(d / "marking.so");
             install_probe("foreign_probe", d / "marking.so");
         },
         "exports no brevmod_abi"},
    };
    auto& registry = bv::registry::instance();
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        if (r.needs_root && geteuid() != 0) continue;  // only root can give a file away
        // A row that loads leaves the mark behind, which would make the next refusal look like an
        // opened library.
        fs::remove(mark);
        // A new directory for each row gives the loader a file it has not opened, so the probe's
        // constructor runs again if the library is let in.
        temp_directory modules;
        install_probe("marking_probe", modules / "marking.so");
        // The modes are set outright so that the caller's umask cannot decide the result. The
        // row's own change has to come after them, and the scan after that.
        fs::permissions(modules / "marking.so", fs::perms(0755));
        write_manifest(modules / "marking.brevane", "marking.so", ".marking");
        fs::permissions(modules / "marking.brevane", fs::perms(0644));
        fs::permissions(modules.path(), fs::perms(0755));
        r.set_up(modules.path());
        registry.set_search_paths({modules.str()});
        const auto candidates = query(L"tessane", L"input", L"x.marking");
        // Looked up apart from the query, because a module refused at the scan is no candidate but
        // still has a record with the reason.
        const auto module = listed(modules / "marking.brevane");
        ASSERT_NE(module, nullptr);
        // A refusal may come at the scan, leaving no candidate, or at the load, giving an empty
        // pointer; both count as not loading.
        const bool loads = !candidates.empty() && candidates[0].create_plugin("");
        EXPECT_EQ(loads, r.reason.empty()) << module->reason();
        // Checked both ways: the mark has to be there when the module loads, which proves the
        // probe works, and absent when it is refused.
        EXPECT_EQ(fs::exists(mark), r.reason.empty()) << "the library was opened";
        EXPECT_TRUE(contains(module->reason(), r.reason)) << module->reason();
        fs::permissions(modules.path(), fs::perms(0755));  // so the scratch directory can go
    }

    // A relative entry is not searched, from whichever directory the program runs in.
    temp_directory modules;
    install_probe("marking_probe", modules / "marking.so");
    write_manifest(modules / "marking.brevane", "marking.so", ".marking");
    // The working directory belongs to the whole process, so it is put back below for the tests
    // that follow.
    const fs::path before = fs::current_path();
    fs::current_path(modules.path());
    fs::remove(mark);
    // The program now stands in a directory with a loadable module, so "." would find it if
    // relative entries were searched.
    registry.set_search_paths({".", "plug"});
    EXPECT_TRUE(registry.search_paths().empty());
    const auto refused = registry.refused_search_paths();
    // Dropped entries are not lost: they are kept in the order given, each with its reason.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].entry, ".");
    EXPECT_EQ(refused[0].reason, "module path entry '.' is not searched: it is not an absolute path");
    EXPECT_TRUE(registry.modules().empty());
    EXPECT_TRUE(query(L"tessane", L"input", L"x.marking").empty());
    fs::current_path(before);
    EXPECT_FALSE(fs::exists(mark));
    unsetenv("PROBE_LOAD_MARK");
}
