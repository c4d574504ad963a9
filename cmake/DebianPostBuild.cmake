# Run by cpack once it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS): each package is
# unpacked and built again with dpkg-deb, mending what the DEB generator cannot be told.
# - Installed-Size: the generator counts a symbolic link with the size of the file it points at,
#   so the programs linked from bin/ were counted twice. It is counted again as dpkg-gencontrol
#   does: each file and link its own size in KiB, rounded up; each folder 1 KiB.
# - postinst and postrm: the generator adds an ldconfig call to a package with a library anywhere
#   below usr/lib, but these packages keep their libraries in the helpers' private folder, which
#   the loader never searches; the two scripts do nothing else.
# - The debug packages (.ddeb): the generator lists their files in md5sums by the absolute paths
#   of its staging folder, so md5sums is written anew from the files; and, as Debian's debug
#   packages do, the documents folder is a link to the one of the package the symbols belong to,
#   which holds the copyright file and the changelog.

find_program(DPKG_DEB dpkg-deb REQUIRED)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.d?deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  file(READ "${tree}/DEBIAN/control" control)

  if(control MATCHES "\nPackage-Type: ddeb\n" AND control MATCHES "\nDepends: ([^ ,\n]+)")
    set(owner "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nPackage: ([^\n]+)" _ "\n${control}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${owner}" "${tree}/usr/share/doc/${CMAKE_MATCH_1}" SYMBOLIC)
    set(md5sums "")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
    list(SORT files)
    foreach(relative IN LISTS files)
      if(NOT IS_SYMLINK "${tree}/${relative}")
        file(MD5 "${tree}/${relative}" sum)
        string(APPEND md5sums "${sum}  ${relative}\n")
      endif()
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  endif()

  set(kib 1)  # the root folder
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  foreach(relative IN LISTS entries)
    set(entry "${tree}/${relative}")
    if(relative MATCHES "^DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK "${entry}")
      file(READ_SYMLINK "${entry}" target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY "${entry}")
      math(EXPR kib "${kib} + 1")
      continue()
    else()
      file(SIZE "${entry}" bytes)
    endif()
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endforeach()
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")

  # gzip, as the generator compresses: xz would take several times as long on the debug packages.
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip --build "${tree}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
