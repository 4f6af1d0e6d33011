#pragma once
// The plugin framework as applications and modules use it: the discovery
// query and its plug-in proxies, the plug-in base and the module entry
// points, reasons, pooled memory and text conversion. These are the headers
// the install holds; the rest of src/brevane/ (the registry, module records,
// manifests, module trust, library images) is the framework's own.
#include "brevane/brevmod.hpp"
#include "brevane/discover_query.hpp"
#include "brevane/module_entry.hpp"
#include "brevane/plugin_proxy.hpp"
#include "brevane/pool.hpp"
#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
