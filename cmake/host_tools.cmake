# SPDX-License-Identifier: MIT
# The tools a cross build runs on the build machine (the assembler, the font and embedding tools), built
# natively from the same source in host-tools/ of the build folder: the core-only configuration, only
# these three targets. It is built again (a no-op when nothing changed) whenever the cross build is.
include(ExternalProject)
set(QEL_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(QEL_asm_TOOL ${QEL_HOST_TOOLS_DIR}/tools/asm/qel-asm)
set(QEL_mkfont_TOOL ${QEL_HOST_TOOLS_DIR}/tools/font/qel-mkfont)
set(QEL_embed_TOOL ${QEL_HOST_TOOLS_DIR}/tools/embed/qel-embed)
ExternalProject_Add(qel_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${QEL_HOST_TOOLS_DIR}
    CMAKE_ARGS -DQEL_LIBRETRO_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=${QEL_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target qel-asm qel-mkfont qel-embed
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${QEL_asm_TOOL} ${QEL_mkfont_TOOL} ${QEL_embed_TOOL})
foreach(tool asm mkfont embed)
    set(QEL_${tool}_DEPENDS qel_host_tools ${QEL_${tool}_TOOL})
endforeach()
