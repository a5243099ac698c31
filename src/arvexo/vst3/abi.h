// All of our VST 3 binary interface declarations in one include.
#pragma once

#include "arvexo/vst3/abi/types.h"
#include "arvexo/vst3/abi/constants.h"
#include "arvexo/vst3/abi/funknown.h"
#include "arvexo/vst3/abi/factory.h"
#include "arvexo/vst3/abi/component.h"
#include "arvexo/vst3/abi/audio.h"
#include "arvexo/vst3/abi/controller.h"
#include "arvexo/vst3/abi/noteexpression.h"
#include "arvexo/vst3/abi/stream.h"
#include "arvexo/vst3/abi/message.h"
#include "arvexo/vst3/abi/host.h"
#include "arvexo/vst3/abi/view.h"
