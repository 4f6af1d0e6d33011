#pragma once
// A window that shows one picture at a time through SDL's renderer: a
// streaming texture the size of the picture, scaled to the window with the
// picture's display aspect kept (its sample aspect ratio applied) and black
// bars around it. The window opens with the first picture.
//
// SDL's video is shared by every window of the process and is used from one
// thread: all windows (all screen stores) belong to the thread that made them.
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/picture_window.hpp"

#include <SDL.h>

#include <deque>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

class sdl_window {
public:
    sdl_window();
    sdl_window(const sdl_window&) = delete;
    sdl_window& operator=(const sdl_window&) = delete;
    ~sdl_window();

    // Whether the window system answered; why not, when it did not.
    bool ready() const { return video_ready; }
    const std::string& reason() const { return failure; }

    // Size of the window when it opens; 0 × 0: the picture's display size,
    // made smaller to fit the screen.
    void set_opening_size(int width, int height);
    void set_title(const std::string& text) { title = text; }

    // Opens the window for pictures like this one, black, unless it is open:
    // opening takes long enough to make the first pictures late.
    bool prepare(const picture_ptr& picture, int sar_numerator, int sar_denominator);
    // Shows the picture; false with the reason recorded when it cannot.
    bool show(const picture_ptr& picture, int sar_numerator, int sar_denominator);
    // Handles the window system's events for this window; the user's keys
    // and the closing go to events.
    void handle_events(std::deque<window_event>& events);
    void toggle_fullscreen();

private:
    bool open(int picture_height, double aspect);
    // The picture's bytes in an SDL format, checked against its size.
    bool texture_bytes(const picture_ptr& picture, int sar_numerator, int sar_denominator, picture_ptr& pixels,
                       Uint32& format);
    bool fit_texture(Uint32 format, int width, int height);
    void draw();

    bool video_ready = false;
    std::string failure;
    std::string title = "corvane";
    int opening_width = 0;
    int opening_height = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 texture_format = 0;
    int texture_width = 0;
    int texture_height = 0;
    double aspect = 1.0;  // of the picture shown, as displayed
    bool fullscreen = false;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
