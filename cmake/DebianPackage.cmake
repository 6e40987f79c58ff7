# Run by cpack once the install rules have filled the package's tree, before
# it is packed: what Debian asks of every package beyond make install's files.
# The manual pages compressed, the copyright and the package's changelog.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
find_program(MOZEK_GZIP gzip REQUIRED)
file(GLOB pages "${root}/share/man/man1/*.1")
foreach(page IN LISTS pages)
  # -n: no name or time stamp inside, so the same page packs to the same bytes.
  execute_process(COMMAND "${MOZEK_GZIP}" -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_MOZEK_DEBIAN_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_MOZEK_DEBIAN_DIR}/changelog" "${doc}/changelog.Debian")
execute_process(COMMAND "${MOZEK_GZIP}" -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
