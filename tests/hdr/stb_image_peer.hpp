#pragma once
// stb_image (Debian's libstb-dev), the peer our floats are held against. Only
// its Radiance loader is built; each program includes this in one file only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
