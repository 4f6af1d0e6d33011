// app INPUT OUTPUT: copies every frame of one medium into another.
#include <corvane/cv/corvane.hpp>

#include <cstdio>
#include <string>

namespace cv = vesk::corvane::cv;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: app INPUT OUTPUT\n");
        return 2;
    }
    const cv::input_ptr input = cv::open_input(std::string(argv[1]));
    if (!input) {  // no plug-in serves the URI, or it refused it: last_error() says which
        std::fprintf(stderr, "app: %s\n", cv::last_error().c_str());
        return 1;
    }
    cv::store_ptr store;
    for (int position = 0; position < input->get_frames(); ++position) {
        input->seek(position, false);  // fetch() reads at the position and does not move it
        const cv::frame_ptr frame = input->fetch();
        if (!store) {  // the first frame shows the store what is coming
            store = cv::open_store(std::string(argv[2]), frame);
            if (!store || !store->init()) {
                std::fprintf(stderr, "app: cannot write '%s': %s\n", argv[2], cv::last_error().c_str());
                return 1;
            }
        }
        if (!store->push(frame)) {
            std::fprintf(stderr, "app: frame %d refused: %s\n", position, cv::last_error().c_str());
            return 1;
        }
    }
    // A file store puts its output in place here; completed() tells whether it could.
    if (store && !cv::completed(*store)) {
        std::fprintf(stderr, "app: cannot finish '%s': %s\n", argv[2], cv::last_error().c_str());
        return 1;
    }
    std::printf("%d frames from %s to %s\n", input->get_frames(), argv[1], argv[2]);
    return 0;
}
