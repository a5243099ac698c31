// Everything a plug-in author uses: #include <arvexo/arvexo.h>.
//
// The processor contract and its capabilities, buses, parameters (builders, registry,
// smoothing), the process context with transport and note events, the state format, the
// editor contract and the editor kit, error values and fault helpers, and the product record
// a plug-in's start-up registers. The engine and the format front-ends are not part of the
// author's API; their headers are not installed.
#pragma once

#include "arvexo/core/codes.h"
#include "arvexo/core/error.h"
#include "arvexo/core/fault.h"
#include "arvexo/core/io.h"
#include "arvexo/framework/bus/bus.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/casefold.h"
#include "arvexo/framework/param/parameter.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/editor.h"
#include "arvexo/framework/plugin/info.h"
#include "arvexo/framework/plugin/processor.h"
#include "arvexo/framework/process/chunk.h"
#include "arvexo/framework/process/context.h"
#include "arvexo/framework/process/setup.h"
#include "arvexo/framework/state/state.h"
#include "arvexo/midi/event.h"
#include "arvexo/product/product.h"
#include "arvexo/ui/editorkit/editorkit.h"
#include "arvexo/ui/native/pixfmt/image.h"
#include "arvexo/ui/native/window.h"
