# Run by cmake --install after the files are in place. Installed for real (not
# staged for a package, whose tools do this), the desktop then knows the
# project file type and the entry that opens it at once.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(data "${CMAKE_INSTALL_PREFIX}/${MOZEK_INSTALL_DATADIR}")
find_program(MOZEK_UPDATE_MIME update-mime-database)
find_program(MOZEK_UPDATE_DESKTOP update-desktop-database)
if(MOZEK_UPDATE_MIME)
  execute_process(COMMAND "${MOZEK_UPDATE_MIME}" "${data}/mime")
endif()
if(MOZEK_UPDATE_DESKTOP)
  execute_process(COMMAND "${MOZEK_UPDATE_DESKTOP}" -q "${data}/applications")
endif()
