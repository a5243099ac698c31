// All of our CLAP binary interface declarations in one include.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/audio_ports.h"
#include "arvexo/formats/clap/abi/entry.h"
#include "arvexo/formats/clap/abi/event_registry.h"
#include "arvexo/formats/clap/abi/events.h"
#include "arvexo/formats/clap/abi/factory.h"
#include "arvexo/formats/clap/abi/gui.h"
#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/latency.h"
#include "arvexo/formats/clap/abi/log.h"
#include "arvexo/formats/clap/abi/note_name.h"
#include "arvexo/formats/clap/abi/note_ports.h"
#include "arvexo/formats/clap/abi/params.h"
#include "arvexo/formats/clap/abi/plugin.h"
#include "arvexo/formats/clap/abi/posix_fd_support.h"
#include "arvexo/formats/clap/abi/preset_load.h"
#include "arvexo/formats/clap/abi/process.h"
#include "arvexo/formats/clap/abi/render.h"
#include "arvexo/formats/clap/abi/state.h"
#include "arvexo/formats/clap/abi/stream.h"
#include "arvexo/formats/clap/abi/tail.h"
#include "arvexo/formats/clap/abi/thread_check.h"
#include "arvexo/formats/clap/abi/thread_pool.h"
#include "arvexo/formats/clap/abi/timer_support.h"
#include "arvexo/formats/clap/abi/types.h"
#include "arvexo/formats/clap/abi/version.h"
#include "arvexo/formats/clap/abi/voice_info.h"
