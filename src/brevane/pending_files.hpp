#pragma once
// What a store writes, held back until its complete(): every store that
// writes files opens them here, each a replacing_file written whole under no
// name (or a hidden one) beside its target, and commit() puts them all in
// place together. An image sequence is so committed as a whole: until then
// no file of it is replaced, and a failure before the renames leaves every
// old file as it was. Dropped without commit(), the targets stay untouched.
//
// Image plug-ins write through tessane's write_picture_file, which opens its
// file itself; a store that calls ts::store holds a capture while it does,
// so the picture's file is opened here and left for the store's commit.
//
// One object per store; not shared between threads. A capture is the
// calling thread's only.
#include "brevane/replacing_file.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vesk {
namespace brevane {

class pending_files {
public:
    pending_files() = default;
    ~pending_files();
    pending_files(const pending_files&) = delete;
    pending_files& operator=(const pending_files&) = delete;

    // A file to write for the target, owned here until commit() or
    // discard(); nullptr with the reason recorded. A target opened again
    // replaces what was pending for it.
    replacing_file* open(const std::string& target);
    // The file is written whole. Past a few dozen files the descriptor is
    // closed and the file kept under a hidden name until commit (a process
    // killed then leaves those names behind). False with the reason, the
    // file then dropped.
    bool written(replacing_file* file);
    // Forgets the file and removes what was written of it.
    void drop(replacing_file* file);
    // Puts every file in place, in the order opened. False with the reason
    // recorded: when the failure comes before the first rename (a full disk,
    // a lost directory), no target changed; every file not yet in place is
    // removed. Nothing is pending after.
    bool commit();
    void discard();
    std::size_t size() const { return files_.size(); }

    // While it lives, write_picture_file on this thread writes into files.
    class capture {
    public:
        explicit capture(pending_files& files);
        ~capture();
        capture(const capture&) = delete;
        capture& operator=(const capture&) = delete;

    private:
        pending_files* former_;
    };
    // The files this thread's innermost capture writes into, or nullptr.
    static pending_files* captured();

private:
    std::vector<std::unique_ptr<replacing_file>> files_;
    std::size_t open_descriptors_ = 0;
};

}  // namespace brevane
}  // namespace vesk
