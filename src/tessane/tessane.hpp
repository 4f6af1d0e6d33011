#pragma once
/// @file
/// The whole image buffer and image library: pictures (image.hpp), their
/// pixel formats, conversion, and ts::load / ts::store (image_io.hpp).
#include "tessane/allocate_size.hpp"
#include "tessane/convert.hpp"
#include "tessane/default_storage.hpp"
#include "tessane/image.hpp"
#include "tessane/image_io.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_file.hpp"
#include "tessane/picture_geometry.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/pixel_formats.hpp"
#include "tessane/pixel_request.hpp"
#include "tessane/pixel_rows.hpp"
#include "tessane/plane.hpp"
#include "tessane/pnm_writer.hpp"
#include "tessane/stored_format.hpp"
#include "tessane/surface_format.hpp"
#include "tessane/tessane_plugin.hpp"
#include "tessane/threads.hpp"
