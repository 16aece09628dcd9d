# Install rules: the programs in bin/, the prologue and the font files that
# were built in share/tessaryn/, the manual pages in share/man/man1/.
#
# An installed tessaryn finds its prologue and fonts only through its
# built-in home directory, so a packager configures with
#   -DCMAKE_INSTALL_PREFIX=<prefix> -DTESSARYN_HOMEDIR=<prefix>/share/tessaryn
# (`make install PREFIX=<prefix>` does that in a build folder of its own).
include(GNUInstallDirs)

set(TESSARYN_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaryn)

install(TARGETS tessaryn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/tessaryn.pro
        DESTINATION ${TESSARYN_DATA_DESTINATION})
# A font file and its Unicode companion are missing when their source font
# was not found at configure time; the others are still installed.
install(FILES ${CMAKE_BINARY_DIR}/cclib.24 ${CMAKE_BINARY_DIR}/cclib.24u
              ${CMAKE_BINARY_DIR}/cclib.16 ${CMAKE_BINARY_DIR}/cclib.16u
        DESTINATION ${TESSARYN_DATA_DESTINATION} OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/man/tessaryn.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET tessaryn-mkfont)
  install(TARGETS tessaryn-mkfont RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/man/tessaryn-mkfont.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Everything the rules above install, without the test programs:
# `make install` builds only this.
add_custom_target(installable)
add_dependencies(installable tessaryn prologue)
foreach(t tessaryn-mkfont fonts)
  if(TARGET ${t})
    add_dependencies(installable ${t})
  endif()
endforeach()

# The manual pages must format without a warning and describe every option
# that their program's usage text lists.
find_program(TESSARYN_MAN man)
set(tessaryn_pages tessaryn)
if(TARGET tessaryn-mkfont)
  list(APPEND tessaryn_pages tessaryn-mkfont)
endif()
foreach(page ${tessaryn_pages})
  if(TESSARYN_MAN)
    add_test(NAME manpage_${page}
             COMMAND sh ${CMAKE_SOURCE_DIR}/man/check.sh ${TESSARYN_MAN}
                     ${CMAKE_SOURCE_DIR}/man/${page}.1 $<TARGET_FILE:${page}>)
  else()
    add_test(NAME manpage_${page}
             COMMAND sh -c "echo 'man is not installed'; exit 77")
  endif()
  set_tests_properties(manpage_${page} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# A separate build configured as a packager would, installed, and the
# installed converter run with no options; skipped without the font files.
add_test(NAME installed_run
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(installed_run PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200)
