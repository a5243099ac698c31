# Release packages: a .deb (installs under /usr) and a .tar.gz (bin/, lib/vst3/, lib/lv2/ and
# lib/clap/ to copy by hand) holding what users run, the product bundles in every format and
# arvexo-host.
#
#   cmake --build build/release --target package     # both, into build/release/packages
#
# The SDK (headers, static libraries, the CMake package and its build tools) is the install
# component "sdk", left out of both packages; `cmake --install` without a component still
# installs it with the rest.

set(CPACK_PACKAGE_NAME arvexo)
set(CPACK_PACKAGE_VENDOR "Arvexo")
set(CPACK_PACKAGE_CONTACT "Arvexo <plugins@arvexo.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kelvo-Swivet stereo rotator (VST 3, LV2, CLAP) and the arvexo-host plug-in test host")
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvo-Swivet turns the stereo pair like a two-dimensional vector by one automatable Angle.\nThe package installs it as a VST 3 bundle into /usr/lib/vst3, an LV2 bundle into\n/usr/lib/lv2 and a CLAP plug-in into /usr/lib/clap, where Linux hosts look for plug-ins,\nand arvexo-host, a small plug-in host that lists, renders, validates and shows plug-ins\nfrom the command line, with arvexo-clap-validate, the CLAP checks.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://arvexo.dev")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

# One package per generator with what users run: the install rules without a component
# ("Unspecified"), that is the bundles, arvexo-host and arvexo-clap-validate.
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# Depends: from the shared libraries the bundle and the host link (libc, libstdc++, libxcb,
# libsndfile).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")

set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-x86_64)
# The archive unpacks into one folder of its own; the .deb's paths start at /usr.
set(ARVEXO_CPACK_PER_GENERATOR ${CMAKE_BINARY_DIR}/CPackPerGenerator.cmake)
file(WRITE ${ARVEXO_CPACK_PER_GENERATOR}
  "if(CPACK_GENERATOR STREQUAL \"TGZ\")\n  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${ARVEXO_CPACK_PER_GENERATOR})

include(CPack)
