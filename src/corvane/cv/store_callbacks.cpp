#include "corvane/cv/store_callbacks.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// Out of line so that each class has its type information in this library.
#define CORVANE_DEFINE_CALLBACK_SPECIALS(name)         \
    name::name() = default;                            \
    name::name(const name&) = default;                 \
    name& name::operator=(const name&) = default;      \
    name::~name() = default;

CORVANE_DEFINE_CALLBACK_SPECIALS(store_keyboard_handler)
CORVANE_DEFINE_CALLBACK_SPECIALS(store_keyboard_feedback)
CORVANE_DEFINE_CALLBACK_SPECIALS(store_position_handler)
CORVANE_DEFINE_CALLBACK_SPECIALS(store_position_feedback)

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
