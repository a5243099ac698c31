/*
 * Hashes the text ID into a class ID, so equal text gives equal bytes. UID accepts an empty ID;
 * ValidateUID is the check that rejects it.
 */
#include "arvexo/framework/plugin/info.h"

#include "arvexo/core/md5.h"

namespace arvexo::framework {

std::array<uint8_t, 16> generateDeterministicUID(std::string_view id) {
  auto d = MD5(id);
  // Only the high bits are replaced: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF below.
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x40);
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  return d;
}

Error Info::ValidateUID() const {
  if (ID.empty()) return ErrEmptyPluginID;
  return Error();
}

std::array<uint8_t, 16> Info::UID() const { return generateDeterministicUID(ID); }

}  // namespace arvexo::framework
