#pragma once
// The tool's commands. Each takes the words after its name and answers the
// exit status; messages go to standard error, results to standard output.
#include "exit_status.hpp"

#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

using words = std::vector<std::string>;

exit_status plugins_command(const words& arguments);
exit_status info_command(const words& arguments);
exit_status copy_command(const words& arguments);
exit_status image_command(const words& arguments);
exit_status play_command(const words& arguments);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
