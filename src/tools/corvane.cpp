// corvane: the command-line tool.
#include <brevane/brevane.hpp>
#include <tessane/tessane.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ts = vesk::tessane::ts;

namespace {

std::uint32_t fnv1a(const unsigned char* bytes, int size) {
    std::uint32_t hash = 2166136261u;
    for (int i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

int image_command(const std::string& path) {
    const ts::picture_ptr picture = ts::load(path);
    if (!picture) {
        std::fprintf(stderr, "corvane: cannot load '%s'\n", path.c_str());
        return 1;
    }
    std::printf("width %d\nheight %d\ndepth %d\nformat %s\npitch %d\nbytes %d\nchecksum %08x\n", picture->width(),
                picture->height(), picture->format->depth,
                vesk::brevane::to_string(picture->format->pixel_format).c_str(), picture->pitch(), picture->size(),
                fnv1a(picture->data(), picture->size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "image") == 0) return image_command(argv[2]);
    std::fprintf(stderr, "usage: corvane image PATH\n");
    return 2;
}
