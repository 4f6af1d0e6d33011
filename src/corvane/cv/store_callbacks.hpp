#pragma once
/// @file
/// Interfaces through which an application and a store may exchange key
/// presses and playback positions. Nothing in the library calls them.
#include "corvane/cv/export.hpp"

namespace vesk {
namespace corvane {
namespace cv {

/// Answers keys pressed in a store's window; true when the key was used.
class CORVANE_CV_EXPORT store_keyboard_handler {
public:
    store_keyboard_handler();
    store_keyboard_handler(const store_keyboard_handler& other);
    store_keyboard_handler& operator=(const store_keyboard_handler& other);
    virtual ~store_keyboard_handler();
    virtual bool handle_key(int key) = 0;
};

/// Told of keys a store saw.
class CORVANE_CV_EXPORT store_keyboard_feedback {
public:
    store_keyboard_feedback();
    store_keyboard_feedback(const store_keyboard_feedback& other);
    store_keyboard_feedback& operator=(const store_keyboard_feedback& other);
    virtual ~store_keyboard_feedback();
    virtual void key_pressed(int key) = 0;
};

/// Answers a request to move playback to a frame; true when it moved.
class CORVANE_CV_EXPORT store_position_handler {
public:
    store_position_handler();
    store_position_handler(const store_position_handler& other);
    store_position_handler& operator=(const store_position_handler& other);
    virtual ~store_position_handler();
    virtual bool move_to(int position) = 0;
};

/// Told of the frame a store is presenting.
class CORVANE_CV_EXPORT store_position_feedback {
public:
    store_position_feedback();
    store_position_feedback(const store_position_feedback& other);
    store_position_feedback& operator=(const store_position_feedback& other);
    virtual ~store_position_feedback();
    virtual void position_changed(int position) = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
