#pragma once
// The whole media core.
#include "corvane/cv/audio.hpp"
#include "corvane/cv/audio_format.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "corvane/cv/factories.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/input_type.hpp"
#include "corvane/cv/pcm16.hpp"
#include "corvane/cv/properties.hpp"
#include "corvane/cv/store_callbacks.hpp"
#include "corvane/cv/store_type.hpp"
