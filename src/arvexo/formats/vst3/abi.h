// All of our VST 3 binary interface declarations in one include.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/audio.h"
#include "arvexo/formats/vst3/abi/component.h"
#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/controller.h"
#include "arvexo/formats/vst3/abi/factory.h"
#include "arvexo/formats/vst3/abi/funknown.h"
#include "arvexo/formats/vst3/abi/host.h"
#include "arvexo/formats/vst3/abi/message.h"
#include "arvexo/formats/vst3/abi/noteexpression.h"
#include "arvexo/formats/vst3/abi/stream.h"
#include "arvexo/formats/vst3/abi/types.h"
#include "arvexo/formats/vst3/abi/view.h"
