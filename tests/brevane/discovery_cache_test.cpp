// The discovery cache: what a scan finds with a cache is what it finds by
// reading every manifest, whatever changed since the cache was written and
// whatever the cache file holds; modules served from it are judged as
// scanned ones are. Each test has a cache directory of its own
// (XDG_CACHE_HOME) and lets its manifests age past the second within which
// a file's times may not yet tell a change, as installed ones have.
#include <brevane/brevane.hpp>
#include "brevane/manifest_cache.hpp"
#include "brevane/registry.hpp"

#include "manifest_writer.hpp"
#include "scratch_directory.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bv = vesk::brevane;
namespace fs = boost::filesystem;

namespace {

using temp_directory = test_support::scratch_directory;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << text;
}

std::string manifest(const std::string& library, const std::string& accepts) {
    return test_support::manifest_text({library, accepts});
}

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

struct stat status_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// The manifests a scan of the directory lists, by the patterns they accept,
// as one text ("a:.aaa b:.bbb"), after the registry forgot what it read:
// a fresh program's scan, which has only the cache.
std::string listed_fresh(const fs::path& directory) {
    auto& registry = bv::registry::instance();
    registry.set_search_paths({});
    registry.set_search_paths({directory.string()});
    std::string out;
    for (const auto& module : registry.modules()) {
        const bv::manifest& description = module->description();
        out += (out.empty() ? "" : " ") + description.name + ":";
        for (const std::string& pattern : description.accepts) out += pattern;
        if (module->state() == bv::module_state::unusable) out += "!";
    }
    return out;
}

class DiscoveryCache : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("XDG_CACHE_HOME");
        had_home_ = home != nullptr;
        if (had_home_) home_ = home;
        setenv("XDG_CACHE_HOME", cache_home.str().c_str(), 1);
    }
    void TearDown() override {
        if (had_home_)
            setenv("XDG_CACHE_HOME", home_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        bv::registry::instance().reset_search_paths();
    }

    // The one cache file, once a scan wrote it.
    fs::path cache_file() const {
        for (const auto& entry : fs::directory_iterator(cache_home / "brevane"))
            if (entry.path().extension() == ".modules") return entry.path();
        return {};
    }
    // Replaces the directory's cache by one saying that the manifest file
    // named, as it is now, accepts something else: whether a scan then lists
    // that shows whether it took the cache.
    void plant_cache(const fs::path& directory, const std::string& name, const std::string& accepts) {
        std::string error;
        auto description = bv::parse_manifest(manifest("good.so", accepts), (directory / name).string(), error);
        ASSERT_TRUE(description) << error;
        bv::manifest_reading reading;
        reading.description = std::make_shared<const bv::manifest>(*description);
        bv::manifest_cache_writer writer;
        writer.add(name, bv::manifest_stamp::of(status_of(directory / name)), reading);
        ASSERT_TRUE(writer.write(directory.string(), status_of(directory)));
    }

    temp_directory cache_home;
    temp_directory modules;

private:
    bool had_home_ = false;
    std::string home_;
};

}  // namespace

// Each change keeps what a check of times or size alone would take for the
// same file: same size, the modification time set back to the nanosecond.
TEST_F(DiscoveryCache, AChangedRemovedOrAddedManifestIsNeverServedStale) {
    write_file(modules / "a.brevane", manifest("good.so", ".aaa"));
    write_file(modules / "b.brevane", manifest("good.so", ".bbb"));
    write_file(modules / "c.brevane", manifest("good.so", ".ccc"));
    settle();
    EXPECT_EQ(listed_fresh(modules.path()), "a:.aaa b:.bbb c:.ccc");
    ASSERT_FALSE(cache_file().empty());
    EXPECT_EQ(bv::manifest_cache::open(modules.str(), status_of(modules.path())).size(), 3u);

    const auto set_times_back = [](const fs::path& path, const struct stat& before) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct row {
        const char* change;
        std::function<void()> make;
        const char* listed;
    };
    const std::vector<row> table = {
        {"edited in place, same size and modification time",
         [&] {
             const struct stat before = status_of(modules / "a.brevane");
             write_file(modules / "a.brevane", manifest("good.so", ".aab"));
             set_times_back(modules / "a.brevane", before);
         },
         "a:.aab b:.bbb c:.ccc"},
        {"replaced by a rename, same size and modification time",
         [&] {
             const struct stat before = status_of(modules / "b.brevane");
             write_file(modules / "new", manifest("good.so", ".bbc"));
             set_times_back(modules / "new", before);
             fs::rename(modules / "new", modules / "b.brevane");
         },
         "a:.aab b:.bbc c:.ccc"},
        {"removed", [&] { fs::remove(modules / "c.brevane"); }, "a:.aab b:.bbc"},
        {"added", [&] { write_file(modules / "d.brevane", manifest("good.so", ".ddd")); }, "a:.aab b:.bbc d:.ddd"},
        {"made unparsable", [&] { write_file(modules / "d.brevane", "library = good.so\n"); }, "a:.aab b:.bbc d:!"},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.change);
        r.make();
        EXPECT_EQ(listed_fresh(modules.path()), r.listed);
        EXPECT_EQ(listed_fresh(modules.path()), r.listed) << "from the cache written by the scan before";
    }
    // Once settled, the cache holds every manifest as it now is.
    settle();
    EXPECT_EQ(listed_fresh(modules.path()), "a:.aab b:.bbc d:!");
    EXPECT_EQ(bv::manifest_cache::open(modules.str(), status_of(modules.path())).size(), 3u);
    EXPECT_EQ(listed_fresh(modules.path()), "a:.aab b:.bbc d:!");
}

// The cache file is outside input: taken only when it is ours alone and
// whole; otherwise the directory is scanned. The planted cache tells which.
TEST_F(DiscoveryCache, ACacheFileIsTakenOnlyWhenWholeAndTheCallersAlone) {
    write_file(modules / "a.brevane", manifest("good.so", ".aaa"));
    settle();
    plant_cache(modules.path(), "a.brevane", ".zzz");
    const fs::path file = cache_file();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(listed_fresh(modules.path()), "a:.zzz") << "a cache of the caller's own is taken";
    const std::string whole = test_support::read_file(file.string());

    struct row {
        const char* name;
        std::function<void()> spoil;
        bool needs_root = false;
    };
    const std::vector<row> table = {
        {"writable by its group", [&] { fs::permissions(file, fs::perms(0620)); }},
        {"writable by others", [&] { fs::permissions(file, fs::perms(0602)); }},
        {"a symbolic link",
         [&] {
             fs::rename(file, cache_home / "elsewhere");
             fs::create_symlink(cache_home / "elsewhere", file);
         }},
        {"in a cache directory others may write", [&] { fs::permissions(cache_home / "brevane", fs::perms(0777)); }},
        {"owned by another user", [&] { ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); }, true},
        {"cut short", [&] { fs::resize_file(file, whole.size() - 3); }},
        {"one byte changed", [&] {
             std::string bytes = whole;
             bytes[bytes.size() / 2] ^= 1;
             write_file(file, bytes);
         }},
        {"of another directory", [&] {
             temp_directory other;
             write_file(other / "a.brevane", manifest("good.so", ".aaa"));
             plant_cache(other.path(), "a.brevane", ".zzz");
             for (const auto& entry : fs::directory_iterator(cache_home / "brevane"))
                 if (entry.path() != file) fs::rename(entry.path(), file);
         }},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        if (r.needs_root && geteuid() != 0) continue;
        fs::remove_all(cache_home / "brevane");
        plant_cache(modules.path(), "a.brevane", ".zzz");
        r.spoil();
        EXPECT_EQ(listed_fresh(modules.path()), "a:.aaa");
        fs::permissions(cache_home / "brevane", fs::perms(0700));
    }

    // Cut at every length, the cache is never taken, nor read out of bounds.
    for (std::size_t size = 0; size < whole.size(); size += 7) {
        write_file(file, whole.substr(0, size));
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(bv::manifest_cache::open(modules.str(), status_of(modules.path())).size(), 0u) << size;
    }
}

// A module served from the cache is judged from its files as they are now:
// the probe's constructor would write the mark file the moment its library
// was opened.
TEST_F(DiscoveryCache, ModulesFromTheCacheAreJudgedAsScannedOnes) {
    fs::copy_file(fs::path(PROBE_MODULE_DIR) / "marking_probe.so", modules / "marking.so");
    fs::permissions(modules / "marking.so", fs::perms(0755));
    write_file(modules / "marking.brevane", manifest("marking.so", ".marking"));
    fs::permissions(modules / "marking.brevane", fs::perms(0644));
    fs::permissions(modules.path(), fs::perms(0755));
    temp_directory marks;
    const fs::path mark = marks / "mark";
    setenv("PROBE_LOAD_MARK", mark.c_str(), 1);
    settle();
    EXPECT_EQ(listed_fresh(modules.path()), "marking:.marking");  // writes the cache
    ASSERT_EQ(bv::manifest_cache::open(modules.str(), status_of(modules.path())).size(), 1u);

    // The manifest is unchanged, so the cache holds it; the directory is not to be trusted.
    fs::permissions(modules.path(), fs::perms(0777));
    EXPECT_EQ(listed_fresh(modules.path()), "marking:!");
    bv::discover_query refused;
    EXPECT_FALSE(refused(L"tessane", L"input", L"x.marking"));
    EXPECT_FALSE(fs::exists(mark));
    fs::permissions(modules.path(), fs::perms(0755));

    // Trusted again, it loads from the cache's description.
    EXPECT_EQ(listed_fresh(modules.path()), "marking:.marking");
    bv::discover_query found;
    ASSERT_TRUE(found(L"tessane", L"input", L"x.marking"));
    EXPECT_TRUE(found.begin()->create_plugin(""));
    EXPECT_TRUE(fs::exists(mark));
    unsetenv("PROBE_LOAD_MARK");
}
