# Run at install time: the menu entry starts the installed program by its full
# path, so it works for a prefix that is not on PATH (~/.local), and the prefix
# is the one `cmake --install --prefix` or cpack install into.
set(bindir "${KESTREL_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(KESTREL_EXEC "${bindir}/kestrel")
if(KESTREL_EXEC MATCHES "[\"`$\\\\]")
  message(FATAL_ERROR "a desktop entry cannot start a program at ${KESTREL_EXEC}")
endif()
if(NOT KESTREL_EXEC MATCHES "^[A-Za-z0-9_./+-]+$")
  string(REPLACE "%" "%%" KESTREL_EXEC "${KESTREL_EXEC}")
  set(KESTREL_EXEC "\"${KESTREL_EXEC}\"")
endif()
# One work folder per destination, so installs running side by side (tests,
# cpack) do not write each other's entry.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(entry "${KESTREL_DESKTOP_WORK}/${key}/${KESTREL_APP_ID}.desktop")
configure_file("${KESTREL_DESKTOP_IN}" "${entry}" @ONLY)
set(datadir "${KESTREL_DATADIR}")
if(NOT IS_ABSOLUTE "${datadir}")
  set(datadir "${CMAKE_INSTALL_PREFIX}/${datadir}")
endif()
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${entry}")
