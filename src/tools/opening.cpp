/*
 * Opens inputs, stores and pictures through the framework and, when that returns nothing, puts the
 * reason into error. Each function first builds an attempt, which records the module that
 * discovery would try, then makes the call, and asks why_nothing() only on failure. On success
 * error is left as it was.
 */
#include "opening.hpp"

#include "brevane/registry.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

using vesk::brevane::module;
using vesk::brevane::module_state;
using vesk::brevane::registry;

// "template:", "http://x": a scheme of two or more characters before a colon.
bool has_scheme(const std::string& uri) {
    // A colon at index 1 is not taken as a scheme, so "c:clip" counts as a path. So does "a/b:c",
    // because a slash cannot be part of a scheme.
    const auto colon = uri.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// A module whose manifest accepts the URI but that cannot be used, if any.
std::shared_ptr<module> unusable_module(const std::string& type, const std::string& role, const std::string& uri) {
    for (const auto& candidate : registry::instance().modules()) {
        // The first match in registry order is returned; further broken modules that would also
        // serve the URI are not reported.
        if (candidate->state() == module_state::unusable && candidate->description().serves(type, role, uri))
            return candidate;
    }
    return nullptr;
}

// Discovery tries only its first candidate, so that is the module to blame.
// It must be taken before the attempt: a module that fails to load leaves
// the candidates then.
class attempt {
public:
    attempt(std::string type, std::string role, std::string uri)
        : type_(std::move(type)), role_(std::move(role)), uri_(std::move(uri)) {
        // The shared pointer keeps the module reachable after it drops out of the candidates, so
        // its state and reason can still be read later.
        const auto candidates = registry::instance().candidates(type_, role_, uri_);
        if (!candidates.empty()) expected_ = candidates.front();
    }

    std::string why_nothing() const {
        const char* verb = role_ == "input" ? "read" : "write";
        // With no candidate, the message also names a broken module that would have accepted the
        // URI, since that is likely what the user needs to repair.
        if (!expected_) {
            std::string text = std::string("no plug-in can ") + verb + " '" + uri_ + "'";
            if (const auto broken = unusable_module(type_, role_, uri_))
                text += " (plug-in " + broken->description().name + " does not load: " + broken->reason() + ")";
            return text;
        }
        const std::string& name = expected_->description().name;
        // The state is read now, after the attempt, so a load failure during the attempt shows up
        // here. It is tested before the file, as a module that did not load never got to read it.
        if (expected_->state() == module_state::unusable)
            return "plug-in " + name + " does not load: " + expected_->reason();
        struct stat status {};
        // Only a plain input path is looked up on disk; a URI with a scheme need not name a file,
        // and an output may not exist yet.
        if (role_ == "input" && !has_scheme(uri_) && ::stat(uri_.c_str(), &status) != 0)
            return "cannot open '" + uri_ + "': " + std::strerror(errno);
        return "plug-in " + name + " could not " + verb + " '" + uri_ + "'";
    }

private:
    std::string type_, role_, uri_;
    std::shared_ptr<module> expected_;
};

}  // namespace

vesk::corvane::cv::input_ptr open_input(const std::string& uri, std::string& error) {
    // Must be built before create_input(), while the candidates are still those that discovery
    // will see.
    const attempt trying("corvane", "input", uri);
    auto input = vesk::corvane::cv::create_input(uri);
    if (!input) error = trying.why_nothing();
    return input;
}

vesk::corvane::cv::store_ptr open_store(const std::string& uri, const vesk::corvane::cv::frame_ptr& sample,
                                        std::string& error) {
    const attempt trying("corvane", "output", uri);
    auto store = vesk::corvane::cv::create_store(uri, sample);
    if (!store) error = trying.why_nothing();
    return store;
}

vesk::tessane::ts::picture_ptr load_picture(const std::string& path, std::string& error) {
    const attempt trying("tessane", "input", path);
    auto picture = vesk::tessane::ts::load(path);
    if (!picture) error = trying.why_nothing();
    return picture;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
