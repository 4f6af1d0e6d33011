#pragma once
/// @file
/// The whole media core: frames, audio blocks, inputs, stores, the media
/// plug-in base and the factories. Start with factories.hpp and input_type.hpp.
#include "corvane/cv/audio.hpp"
#include "corvane/cv/audio_format.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "corvane/cv/factories.hpp"
#include "corvane/cv/frame_pattern.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/input_type.hpp"
#include "corvane/cv/overwritten_input.hpp"
#include "corvane/cv/float32.hpp"
#include "corvane/cv/pcm16.hpp"
#include "corvane/cv/pcm32.hpp"
#include "corvane/cv/picture_window.hpp"
#include "corvane/cv/player.hpp"
#include "corvane/cv/playback_clock.hpp"
#include "corvane/cv/properties.hpp"
#include "corvane/cv/sample_conversion.hpp"
#include "corvane/cv/sample_type.hpp"
#include "corvane/cv/store_callbacks.hpp"
#include "corvane/cv/store_sample.hpp"
#include "corvane/cv/store_type.hpp"
