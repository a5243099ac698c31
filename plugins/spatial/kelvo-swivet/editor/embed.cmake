# cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -P embed.cmake
# Writes a C++ source that holds the bytes of IN as the array arvexo::kelvo::NAME and its
# length as NAME##Size.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# 24 bytes to a line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
get_filename_component(source ${IN} NAME)
file(WRITE ${OUT}.tmp
"// Generated from ${source} at build time; do not edit.
#include <cstddef>
#include <cstdint>

namespace arvexo::kelvo {

extern const uint8_t ${NAME}[] = {
  ${bytes}
};
extern const std::size_t ${NAME}Size = ${size};

}  // namespace arvexo::kelvo
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
