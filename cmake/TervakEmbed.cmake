# Files the launcher carries in its own read-only data (the patch tool, the
# updater program), with the SHA-256 of their bytes taken when they are
# embedded, so that what is written out can be checked against what was built in.
#
# tervak_embed_file(TARGET <target> NAME <name> FILE <path> [DEPENDS <target or file>...])
#
# Generates "embedded/<name>.h" for <target>'s sources, defining
# TERVAK_EMBEDDED_<NAME>_PATH and TERVAK_EMBEDDED_<NAME>_SHA256; the source
# that includes it places the bytes with TERVAK_EMBED_FILE ("core/embedded_file.h").
# FILE may be a generator expression such as $<TARGET_FILE:...>: the digest
# is taken at build time, after whatever DEPENDS names has been built.
set(TERVAK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/write_embedded_header.cmake)

function(tervak_embed_file)
  cmake_parse_arguments(ARG "" "TARGET;NAME;FILE" "DEPENDS" ${ARGN})
  string(TOUPPER "${ARG_NAME}" macro)
  set(header_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_headers)
  set(header ${header_dir}/embedded/${ARG_NAME}.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${header} -DMACRO=TERVAK_EMBEDDED_${macro}
      -P ${TERVAK_EMBED_SCRIPT}
    DEPENDS ${ARG_DEPENDS} ${TERVAK_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_NAME}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${header})
  target_include_directories(${ARG_TARGET} PRIVATE ${header_dir})
endfunction()
