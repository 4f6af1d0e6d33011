/*
 * Draws one picture at a time through SDL and shares out SDL's single event queue among the
 * windows of the process. The first window object starts SDL's video and the last one stops it, by
 * a count kept under video_lock. prepare and show both go through texture_bytes, which converts
 * the picture, checks its size, opens the window if there is none and provides a fitting texture.
 * show then fills that texture and draw scales it into the window. Because the texture keeps the
 * last picture, handle_events and toggle_fullscreen can redraw without being given it again.
 */
#include "corvane/plugins/screen/sdl_window.hpp"

#include "brevane/refusal.hpp"
#include "tessane/convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Guards video_references and waiting_events, which all windows of the process share.
std::mutex video_lock;
// Counts the sdl_window objects whose video_ready is true; an object that failed to start is not
// in it, and its destructor leaves the count alone.
int video_references = 0;

// Events SDL handed to one window's pump that belong to another window of
// the process, kept until that window pumps.
std::map<Uint32, std::deque<SDL_Event>> waiting_events;

bool has_window_system() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as not set.
    return (display && *display) || (wayland && *wayland) || (driver && *driver);
}

std::string sdl_reason(const std::string& what) {
    const std::string detail = SDL_GetError();
    return detail.empty() ? what : what + ": " + detail;
}

Uint32 window_of(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    // SDL gives no window the number 0, so it can stand for events that are not sorted by window
    // here, mouse events among them; handle_events discards those.
    default: return 0;
    }
}

std::string key_name(SDL_Keycode key) {
    switch (key) {
    case SDLK_SPACE: return "space";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_ESCAPE: return "escape";
    default: break;
    }
    std::string name = SDL_GetKeyName(key);
    // SDL names keys as "A" or "Return", which become "a" and "return". The cast to unsigned char
    // is needed because std::tolower is undefined for negative values other than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The picture's bytes as one of SDL's formats: RGB and BGRA go as they are,
// grey and float pictures are made RGB first.
picture_ptr texture_picture(const picture_ptr& picture, Uint32& format) {
    const std::wstring& pixel = picture->format->pixel_format;
    if (pixel == L"b8g8r8a8") {
        // BGRA32 and RGB24 both name the order of bytes in memory, so they match the pictures'
        // layout on little and big endian machines alike.
        format = SDL_PIXELFORMAT_BGRA32;
        return picture;
    }
    format = SDL_PIXELFORMAT_RGB24;
    return pixel == L"r8g8b8" ? picture : tessane::ts::convert(picture, L"r8g8b8", 0);
}

}  // namespace

sdl_window::sdl_window() {
    std::lock_guard<std::mutex> lock(video_lock);
    if (!has_window_system()) {
        failure = "no window system: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return;
    }
    if (video_references == 0) {
        // Ctrl-C belongs to the application, not to SDL's quit event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // The window system the environment names, and no other: SDL would
        // go on to a console or an offscreen driver that shows nobody anything.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // Hints have to be set before the video starts, which reads them. An SDL_VIDEODRIVER in
        // the environment takes precedence over this one, so a driver named there is still used.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failure = sdl_reason("cannot open the display");
            return;
        }
    }
    ++video_references;
    video_ready = true;
}

sdl_window::~sdl_window() {
    if (!video_ready) return;
    // Destroyed in the reverse order of their making: the texture belongs to the renderer, and the
    // renderer to the window.
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    std::lock_guard<std::mutex> lock(video_lock);
    if (window) {
        // The number has to be asked for while the window still exists. Erasing its entry keeps
        // events for a window that is gone from staying in the map.
        waiting_events.erase(SDL_GetWindowID(window));
        SDL_DestroyWindow(window);
    }
    if (--video_references == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void sdl_window::set_opening_size(int width, int height) {
    opening_width = width;
    opening_height = height;
}

bool sdl_window::open(int picture_height, double display_aspect) {
    int width = opening_width, height = opening_height;
    // Both sizes must be given to count; with only one of them the picture's own size is used.
    if (width <= 0 || height <= 0) {
        height = picture_height;
        width = std::max(1, int(std::lround(picture_height * display_aspect)));
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            // Leaves a tenth of the usable screen free and never enlarges. A 1920x1080 picture on
            // a usable area of 1600x900 gives a factor of 0.75 and a window of 1440x810.
            const double shrink = std::min({1.0, 0.9 * usable.w / width, 0.9 * usable.h / height});
            width = std::max(1, int(width * shrink));
            height = std::max(1, int(height * shrink));
        }
    }
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return brevane::refuse(sdl_reason("cannot open a window"));
    renderer = SDL_CreateRenderer(window, -1, 0);
    // The first try lets SDL pick a renderer; the software one is the fallback where that fails.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return brevane::refuse(sdl_reason("cannot draw in the window"));
    return true;
}

bool sdl_window::fit_texture(Uint32 format, int width, int height) {
    // Pictures of one format and size share a texture, so a steady video makes it only once.
    if (texture && format == texture_format && width == texture_width && height == texture_height) return true;
    if (texture) SDL_DestroyTexture(texture);
    // Cleared at once, so that a refusal below leaves no pointer to the destroyed texture for draw
    // or the destructor.
    texture = nullptr;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 && info.max_texture_width > 0 && info.max_texture_height > 0 &&
        (width > info.max_texture_width || height > info.max_texture_height))
        return brevane::refuse("the picture is " + std::to_string(width) + "x" + std::to_string(height) +
                               "; the renderer shows at most " + std::to_string(info.max_texture_width) + "x" +
                               std::to_string(info.max_texture_height));
    texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) return brevane::refuse(sdl_reason("cannot make a texture of the picture"));
    // With blending off, the alpha bytes of a BGRA picture do not let the black background show
    // through.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    texture_format = format;
    texture_width = width;
    texture_height = height;
    return true;
}

bool sdl_window::texture_bytes(const picture_ptr& picture, int sar_numerator, int sar_denominator,
                               picture_ptr& pixels, Uint32& format) {
    if (!video_ready) return brevane::refuse(failure);
    pixels = texture_picture(picture, format);
    if (!pixels || !pixels->data()) return brevane::refuse("the picture has no pixels");
    const int width = pixels->width(), height = pixels->height();
    const int bytes_per_pixel = format == SDL_PIXELFORMAT_BGRA32 ? 4 : 3;
    const std::int64_t pitch = pixels->pitch();
    // The last row need not be padded to the full pitch. An RGB picture of 640x360 with a pitch of
    // 2048 needs 2048 * 359 + 1920 = 737152 bytes. Without this check SDL could read past the end
    // of the picture when the texture is filled.
    if (width < 1 || height < 1 || pitch < std::int64_t{width} * bytes_per_pixel ||
        pitch * (height - 1) + std::int64_t{width} * bytes_per_pixel > pixels->size())
        return brevane::refuse("the picture's size does not match its bytes");
    // A sample aspect ratio with a zero or negative part is taken as 1:1. For 720x576 at 16:15 the
    // aspect becomes 1.25 * 16 / 15, which is 4:3.
    const double sar = sar_numerator > 0 && sar_denominator > 0 ? double(sar_numerator) / sar_denominator : 1.0;
    aspect = double(width) / height * sar;
    if (!window && !open(height, aspect)) return false;
    return fit_texture(format, width, height);
}

bool sdl_window::prepare(const picture_ptr& picture, int sar_numerator, int sar_denominator) {
    // Once the window is open nothing is checked here, so a later picture that does not fit is
    // refused by show.
    if (window) return true;
    picture_ptr pixels;
    Uint32 format = 0;
    if (!texture_bytes(picture, sar_numerator, sar_denominator, pixels, format)) return false;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return true;
}

bool sdl_window::show(const picture_ptr& picture, int sar_numerator, int sar_denominator) {
    picture_ptr pixels;
    Uint32 format = 0;
    if (!texture_bytes(picture, sar_numerator, sar_denominator, pixels, format)) return false;
    if (SDL_UpdateTexture(texture, nullptr, pixels->data(), pixels->pitch()) != 0)
        return brevane::refuse(sdl_reason("cannot fill the texture"));
    draw();
    return true;
}

void sdl_window::draw() {
    if (!renderer) return;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    int out_width = 0, out_height = 0;
    if (texture && SDL_GetRendererOutputSize(renderer, &out_width, &out_height) == 0 && out_width > 0 &&
        out_height > 0) {
        SDL_Rect target{0, 0, out_width, out_height};
        // A window wider than the picture gets bars at the sides, otherwise above and below. A 4:3
        // picture in an output of 1920x1080 becomes 1440 wide and starts at x = 240. The
        // renderer's output size is used because on a high-DPI screen it can exceed the window's
        // size.
        if (double(out_width) / out_height > aspect)
            target.w = std::max(1, int(std::lround(out_height * aspect)));
        else
            target.h = std::max(1, int(std::lround(out_width / aspect)));
        target.x = (out_width - target.w) / 2;
        target.y = (out_height - target.h) / 2;
        SDL_RenderCopy(renderer, texture, nullptr, &target);
    }
    SDL_RenderPresent(renderer);
}

void sdl_window::handle_events(std::deque<window_event>& events) {
    if (!video_ready) return;
    // Before the window opens, own is 0, which matches no event; polling then still sets aside
    // what belongs to other windows.
    const Uint32 own = window ? SDL_GetWindowID(window) : 0;
    std::deque<SDL_Event> mine;
    {
        std::lock_guard<std::mutex> lock(video_lock);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            const Uint32 target = window_of(event);
            if (target == 0) continue;  // SDL_QUIT and the like: each window reports its own closing
            if (target == own)
                mine.push_back(event);
            else
                waiting_events[target].push_back(event);
        }
        const auto kept = waiting_events.find(own);
        if (own != 0 && kept != waiting_events.end()) {
            // The events set aside came before those just polled, so they go in front to keep the
            // order of the user's keys.
            mine.insert(mine.begin(), kept->second.begin(), kept->second.end());
            waiting_events.erase(kept);
        }
    }
    // Several expose and resize events in one batch lead to a single redraw, made after the lock
    // is released.
    bool redraw = false;
    for (const SDL_Event& event : mine) {
        if (event.type == SDL_KEYDOWN && !event.key.repeat)
            events.push_back({window_event::key, key_name(event.key.keysym.sym)});
        if (event.type == SDL_WINDOWEVENT) {
            // The window is only reported as closing; it stays until the destructor runs.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) events.push_back({window_event::close, ""});
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw = true;
        }
    }
    if (redraw) draw();
}

void sdl_window::toggle_fullscreen() {
    // A request made before the window opens is ignored and not remembered.
    if (!window) return;
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    draw();
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
