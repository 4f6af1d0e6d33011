#pragma once
// Watching a writer at work: whether a process holds a new file open in a
// directory, one without a name yet (O_TMPFILE) or a hidden ".part" one.
#include <sys/types.h>

#include <string>

namespace test_support {

bool writes_new_file(pid_t process, const std::string& directory);

}  // namespace test_support
