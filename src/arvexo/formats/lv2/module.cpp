// The exported symbol of an LV2 plug-in library; compiled into each bundle.
#include "arvexo/formats/lv2/entries.h"

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return arvexo::lv2::Descriptor(index);
}
