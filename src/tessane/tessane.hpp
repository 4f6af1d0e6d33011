#pragma once
// The whole image buffer and image library.
#include "tessane/allocate_size.hpp"
#include "tessane/convert.hpp"
#include "tessane/default_storage.hpp"
#include "tessane/image.hpp"
#include "tessane/image_io.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/pixel_formats.hpp"
#include "tessane/pixel_rows.hpp"
#include "tessane/plane.hpp"
#include "tessane/surface_format.hpp"
#include "tessane/tessane_plugin.hpp"
