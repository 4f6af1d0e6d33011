#pragma once
// Inputs, stores and pictures by URI, with the reason in words when the
// framework gives nothing: no module accepts the URI, the module that would
// serve it does not load, the file does not exist, or the plug-in refused it.
#include "corvane/cv/corvane.hpp"
#include "tessane/tessane.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace tool {

vesk::corvane::cv::input_ptr open_input(const std::string& uri, std::string& error);
vesk::corvane::cv::store_ptr open_store(const std::string& uri, const vesk::corvane::cv::frame_ptr& sample,
                                        std::string& error);
vesk::tessane::ts::picture_ptr load_picture(const std::string& path, std::string& error);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
