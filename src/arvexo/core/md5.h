// MD5 digest (RFC 1321), used once per class to derive its 16-byte class ID.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace arvexo {

std::array<uint8_t, 16> MD5(std::string_view data) noexcept;

}  // namespace arvexo
