// Loads a falloff volume through the installed image library and its
// installed module, found with no environment variable set.
#include <brevane/brevane.hpp>
#include <corvane/cv/corvane.hpp>
#include <tessane/tessane.hpp>

#include <cstdio>

int main() {
    const auto volume = vesk::tessane::ts::load("8.falloff");
    if (!volume || volume->width() != 8 || volume->format->depth != 8 || volume->data()[0] != 255) {
        std::puts("falloff volume did not load from the install prefix");
        return 1;
    }
    vesk::corvane::cv::frame_type frame;
    frame.set_image(volume);
    std::printf("loaded %dx%dx%d, aspect %.1f\n", volume->width(), volume->height(), volume->format->depth,
                frame.aspect_ratio());
    return 0;
}
