/*
 * Checks that a write through replacing_file reaches its target only on commit, and that the
 * target's mode and any symlink to it survive. The tests open a name, write to the descriptor,
 * then commit, discard or let the object go out of scope, and judge the result by what is left on
 * disk. Each test has its own scratch directory, so counting its entries shows whether a temporary
 * file was left behind. Devices take the other path: they are written in place.
 */
#include "brevane/refusal.hpp"
#include "brevane/replacing_file.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = boost::filesystem;
using vesk::brevane::last_refusal;
using vesk::brevane::replacing_file;

class replacing_file_test : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return scratch.at(name); }

    static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A failed ASSERT returns from this helper only, so the calling test carries on after it.
    // Asking for the full size makes a short write count as a failure too.
    static void write(const replacing_file& output, const std::string& text) {
        ASSERT_EQ(::write(output.descriptor(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()));
    }

    test_support::scratch_directory scratch;
};

TEST_F(replacing_file_test, existing_file_is_replaced_only_on_commit_and_keeps_its_mode) {
    const std::string target = at("out.wav");
    put(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        // The inner scope destroys the object before the checks below, so the entry count also
        // covers what its destructor leaves.
        replacing_file output;
        ASSERT_TRUE(output.open(target)) << last_refusal();
        EXPECT_FALSE(output.in_place());
        EXPECT_NE(output.path(), target);
        write(output, "new bytes");
        EXPECT_EQ(read(target), "old");
        ASSERT_TRUE(output.commit()) << last_refusal();
    }
    EXPECT_EQ(read(target), "new bytes");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(replacing_file_test, abandoned_write_leaves_the_target_and_no_temporary_file) {
    const std::string target = at("precious.wav");
    put(target, "precious");
    {
        replacing_file output;
        ASSERT_TRUE(output.open(target));
        // There is no commit: the closing brace destroys output with "half" already written.
        write(output, "half");
    }
    EXPECT_EQ(read(target), "precious");
    EXPECT_EQ(entries(), 1u);

    replacing_file fresh;
    ASSERT_TRUE(fresh.open(at("new.wav")));
    fresh.discard();
    EXPECT_FALSE(fs::exists(at("new.wav")));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(replacing_file_test, new_file_gets_the_umask_mode) {
    // The umask belongs to the whole process, so the old one is put back below. With 022 set, 0666
    // becomes 0644, the mode expected at the end.
    const mode_t mask = ::umask(022);
    replacing_file output;
    ASSERT_TRUE(output.open(at("new.ppm")));
    write(output, "P6");
    ASSERT_TRUE(output.commit());
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(at("new.ppm").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(replacing_file_test, symlink_stays_and_the_file_it_names_is_replaced) {
    put(at("real.wav"), "old");
    // The link holds a relative name, which resolves against the link's own directory and not the
    // working directory.
    fs::create_symlink("real.wav", at("link.wav"));
    replacing_file output;
    ASSERT_TRUE(output.open(at("link.wav")));
    write(output, "new");
    ASSERT_TRUE(output.commit());
    EXPECT_TRUE(fs::is_symlink(at("link.wav")));
    EXPECT_EQ(read(at("real.wav")), "new");
}

TEST_F(replacing_file_test, devices_are_written_in_place_and_symlinks_to_them_survive) {
    fs::create_symlink("/dev/null", at("sink"));
    replacing_file output;
    ASSERT_TRUE(output.open(at("sink")));
    EXPECT_TRUE(output.in_place());
    write(output, "gone");
    ASSERT_TRUE(output.commit());
    EXPECT_TRUE(fs::is_symlink(at("sink")));

    replacing_file full;
    ASSERT_TRUE(full.open("/dev/full"));
    EXPECT_TRUE(full.in_place());
    // /dev/full opens like any device but fails each write for lack of space, so the error shows
    // at the write and not at open.
    EXPECT_EQ(::write(full.descriptor(), "x", 1), -1);
}

TEST_F(replacing_file_test, missing_directory_is_refused_with_the_system_reason) {
    const std::string target = at("no-such-dir/x.wav");
    replacing_file output;
    EXPECT_FALSE(output.open(target));
    EXPECT_EQ(last_refusal(), "cannot create '" + target + "': No such file or directory");
    EXPECT_EQ(output.descriptor(), -1);
}

}  // namespace
