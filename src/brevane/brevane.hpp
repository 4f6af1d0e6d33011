#pragma once
// The whole plugin framework layer.
#include "brevane/brevmod.hpp"
#include "brevane/discover_query.hpp"
#include "brevane/find_plugin.hpp"
#include "brevane/manifest.hpp"
#include "brevane/module.hpp"
#include "brevane/module_entry.hpp"
#include "brevane/plugin_proxy.hpp"
#include "brevane/pool.hpp"
#include "brevane/refusal.hpp"
#include "brevane/replacing_file.hpp"
#include "brevane/registry.hpp"
#include "brevane/string.hpp"
