/*
 * Defaults that leave a store only push() to write, and a check that turns the recorded refusal
 * into a yes or no.
 */
#include "corvane/cv/store_type.hpp"

#include "brevane/refusal.hpp"

namespace vesk {
namespace corvane {
namespace cv {

store_type::store_type() = default;
store_type::store_type(const store_type&) = default;
store_type& store_type::operator=(const store_type&) = default;
store_type::~store_type() = default;

bool store_type::init() { return true; }
frame_ptr store_type::flush() { return frame_ptr(); }
void store_type::complete() {}
bool store_type::empty() { return false; }

bool store_type::set_tags(const media_tags&) { return true; }

bool completed(store_type& store) {
    // A reason left by an earlier init() or push() would make a good finish look failed.
    brevane::clear_refusal();
    store.complete();
    return brevane::last_refusal().empty();
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
