# Install rules and Debian packages.
#
# Installed layout (under the prefix):
#   lib/senvola/            the three helper programs; the vendor library folder is the program's
#                           own folder, so the instrument libraries go here too (x86_64/libeXact.so
#                           for the eXact)
#   bin/                    links to the helpers, and the host console
#   share/doc/senvola/      the READMEs, the protocol reference and its JSON schemas
#   share/man/man1/         a manual page for each program in bin/, compressed
#   share/doc/senvola-helpers/, share/doc/senvola-simulators/
#                           each package's copyright file and changelog, where Debian looks for them
# The simulated vendor libraries are the component "simulators", left out of a plain install so
# that a real installation never drives a simulated instrument by accident:
#   cmake --install <build> --prefix <p> --component simulators

set(SENVOLA_PROGRAM_DIR lib/senvola)
set(SENVOLA_DOC_DIR share/doc/senvola)
set(SENVOLA_HELPER_PROGRAMS Senvolai1IOHelper SenvolaEXactHelper VX2DBarcodeHelper)

# A project library built shared goes beside the programs, found through their run path; the
# static ones (the default) are inside the programs already.
set(shared_project_libraries)
foreach(library senvola_runtime senvola_common colormodel)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    list(APPEND shared_project_libraries ${library})
  endif()
endforeach()
if(shared_project_libraries)
  set_target_properties(${SENVOLA_HELPER_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(SenvolaHostConsole PROPERTIES INSTALL_RPATH "$ORIGIN/../${SENVOLA_PROGRAM_DIR}")
  install(TARGETS ${shared_project_libraries} LIBRARY DESTINATION ${SENVOLA_PROGRAM_DIR} COMPONENT helpers)
endif()

install(TARGETS ${SENVOLA_HELPER_PROGRAMS} RUNTIME DESTINATION ${SENVOLA_PROGRAM_DIR} COMPONENT helpers)
install(TARGETS SenvolaHostConsole RUNTIME DESTINATION bin COMPONENT helpers)
# Links, not copies: a helper finds its vendor libraries beside the file it really is.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
foreach(program ${SENVOLA_HELPER_PROGRAMS})
  file(CREATE_LINK ../${SENVOLA_PROGRAM_DIR}/${program} ${CMAKE_BINARY_DIR}/install-links/${program} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-links/${program} DESTINATION bin COMPONENT helpers)
endforeach()
install(FILES README.md docs/protocol.md docs/architecture.md DESTINATION ${SENVOLA_DOC_DIR} COMPONENT helpers)
install(FILES exact_helper/README.md DESTINATION ${SENVOLA_DOC_DIR}/exact_helper COMPONENT helpers)
install(FILES tools/README.md DESTINATION ${SENVOLA_DOC_DIR}/tools COMPONENT helpers)
install(FILES vendor/i1/README.md DESTINATION ${SENVOLA_DOC_DIR}/vendor/i1 COMPONENT helpers)
install(FILES vendor/exact/README.md DESTINATION ${SENVOLA_DOC_DIR}/vendor/exact COMPONENT helpers)
install(DIRECTORY docs/schemas/ DESTINATION ${SENVOLA_DOC_DIR}/schemas COMPONENT helpers
  FILES_MATCHING PATTERN "*.schema.json")

install(TARGETS sim_i1Pro sim_i1iO LIBRARY DESTINATION ${SENVOLA_PROGRAM_DIR}
  COMPONENT simulators EXCLUDE_FROM_ALL)
install(TARGETS exact_sim LIBRARY DESTINATION ${SENVOLA_PROGRAM_DIR}/x86_64
  COMPONENT simulators EXCLUDE_FROM_ALL)
# The simulated HID library in a folder of its own, which only LD_LIBRARY_PATH brings in front of
# the real hidapi.
install(TARGETS sim_hidapi LIBRARY DESTINATION ${SENVOLA_PROGRAM_DIR}/hid NAMELINK_SKIP
  COMPONENT simulators EXCLUDE_FROM_ALL)
install(FILES simulators/README.md DESTINATION ${SENVOLA_DOC_DIR}/simulators
  COMPONENT simulators EXCLUDE_FROM_ALL)
install(DIRECTORY simulators/examples/ DESTINATION ${SENVOLA_DOC_DIR}/simulators/examples
  COMPONENT simulators EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.json")


# Manual pages and changelog are installed compressed, as Debian does: gzip -9 without the name
# and time stamp, so that the same source gives the same file.
set(compressed_dir ${CMAKE_BINARY_DIR}/compressed)
file(MAKE_DIRECTORY ${compressed_dir})
set(compressed_files)
macro(senvola_compress input output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${input} > ${output} DEPENDS ${input} VERBATIM)
  list(APPEND compressed_files ${output})
endmacro()
set(man_files)
foreach(program ${SENVOLA_HELPER_PROGRAMS} SenvolaHostConsole)
  senvola_compress(${CMAKE_SOURCE_DIR}/docs/man/${program}.1 ${compressed_dir}/${program}.1.gz)
  list(APPEND man_files ${compressed_dir}/${program}.1.gz)
endforeach()
senvola_compress(${CMAKE_SOURCE_DIR}/packaging/changelog ${compressed_dir}/changelog.gz)
add_custom_target(senvola_compressed_documents ALL DEPENDS ${compressed_files})
install(FILES ${man_files} DESTINATION share/man/man1 COMPONENT helpers)
install(FILES packaging/copyright ${compressed_dir}/changelog.gz
  DESTINATION share/doc/senvola-helpers COMPONENT helpers)
install(FILES packaging/copyright ${compressed_dir}/changelog.gz
  DESTINATION share/doc/senvola-simulators COMPONENT simulators EXCLUDE_FROM_ALL)

# cpack -G DEB in the build folder: senvola-helpers and senvola-simulators in <build>/packages, each
# with its -dbgsym package (.ddeb) holding the debug information that is stripped from the
# programs and libraries, found by the build ID as Debian's debug packages are.
#
# lintian (scripts/check-install runs it) reports neither an error nor a warning on these
# packages. Of its experimental tags one stays: executable-in-usr-lib, as the helpers live in
# lib/senvola/ on purpose, where each finds its vendor libraries beside itself.
set(CPACK_PACKAGE_NAME senvola)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR "Senvola")
set(CPACK_PACKAGE_CONTACT "Senvola developers <senvola@example.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL helpers simulators)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The dependencies (among them liblcms2-2 and libhidapi-hidraw0) come from the libraries the
# programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_HELPERS_PACKAGE_NAME senvola-helpers)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME senvola-simulators)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_DEPENDS "senvola-helpers (= ${CPACK_PACKAGE_VERSION})")
# The first line is the package's one-line description (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which
# the generator would put first in both); the generator indents the others.
set(CPACK_DEBIAN_HELPERS_DESCRIPTION [[
Helper programs that drive colour measuring devices
The i1iO, eXact and 2D barcode helpers that a main application starts as
background programs, and a host console that plays the main application's
side of a helper's socket. The instrument vendors' libraries are not included.]])
set(CPACK_DEBIAN_SIMULATORS_DESCRIPTION [[
Simulated instrument libraries for the Senvola helpers
Stand-ins for the i1Pro, i1iO and eXact vendor libraries, for tests and
demonstrations, installed into the helpers' vendor library folder, a
stand-in for hidapi with a 2D barcode reader, in a folder of its own,
and example scenarios for them.]])
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebianPostBuild.cmake)
include(CPack)
