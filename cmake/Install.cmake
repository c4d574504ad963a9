# Install rules and Debian packages.
#
# Installed layout (under the prefix):
#   lib/senvola/            the three helper programs; the vendor library folder is the program's
#                           own folder, so the instrument libraries go here too (x86_64/libeXact.so
#                           for the eXact)
#   bin/                    links to the helpers, and the host console
#   share/doc/senvola/      the READMEs and the protocol reference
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

install(TARGETS sim_i1Pro sim_i1iO LIBRARY DESTINATION ${SENVOLA_PROGRAM_DIR}
  COMPONENT simulators EXCLUDE_FROM_ALL)
install(TARGETS exact_sim LIBRARY DESTINATION ${SENVOLA_PROGRAM_DIR}/x86_64
  COMPONENT simulators EXCLUDE_FROM_ALL)
install(FILES simulators/README.md DESTINATION ${SENVOLA_DOC_DIR}/simulators
  COMPONENT simulators EXCLUDE_FROM_ALL)

# cpack -G DEB in the build folder: senvola-helpers and senvola-simulators in <build>/packages.
set(CPACK_PACKAGE_NAME senvola)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR "Senvola")
set(CPACK_PACKAGE_CONTACT "Senvola developers <senvola@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Helper programs that drive colour measuring devices")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL helpers simulators)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The dependencies (among them liblcms2-2 and libhidapi-hidraw0) come from the libraries the
# programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_HELPERS_PACKAGE_NAME senvola-helpers)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME senvola-simulators)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_DEPENDS "senvola-helpers (= ${CPACK_PACKAGE_VERSION})")
set(CPACK_COMPONENT_HELPERS_DESCRIPTION
  "Helper programs that drive colour measuring devices\n The i1iO, eXact and 2D barcode helpers a main application starts, and a host console.\n The instrument vendors' libraries are not included.")
set(CPACK_COMPONENT_SIMULATORS_DESCRIPTION
  "Simulated instrument libraries for the Senvola helpers\n Stand-ins for the i1Pro, i1iO and eXact vendor libraries, for tests and demonstrations.\n Installed into the helpers' vendor library folder.")
include(CPack)
