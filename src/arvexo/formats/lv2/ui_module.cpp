// The exported symbol of an LV2 UI library; compiled into each bundle's UI.
#include "arvexo/formats/lv2/ui.h"

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return arvexo::lv2::UIDescriptor(index);
}
