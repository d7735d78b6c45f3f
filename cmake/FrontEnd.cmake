# The front end embedded into the executable: built from ui/ with npm (when
# QUARRYTIDE_BUILD_UI is on), then compressed into a generated file table.
#
#   quarrytide_embed_front_end(OUT_VAR)   -> OUT_VAR = the generated source
#   quarrytide_embed_folder(OUT_VAR DIR SYMBOL [EXT ...])

set(QUARRYTIDE_UI_DIR "${CMAKE_SOURCE_DIR}/ui")

function(quarrytide_check_node)
  find_program(QUARRYTIDE_NODE node)
  find_program(QUARRYTIDE_NPM npm)
  execute_process(COMMAND "${QUARRYTIDE_UI_DIR}/scripts/check-node.sh" RESULT_VARIABLE failed ERROR_VARIABLE why
                  ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT QUARRYTIDE_NODE OR NOT QUARRYTIDE_NPM)
    message(FATAL_ERROR "${why} Install Node.js 20.19 or newer, or configure with -DQUARRYTIDE_BUILD_UI=OFF "
                        "to embed an existing ui/dist.")
  endif()
endfunction()

function(quarrytide_embed_front_end out_var)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/embedded_ui.cpp")
  set(dist "${QUARRYTIDE_UI_DIR}/dist")
  if(QUARRYTIDE_BUILD_UI)
    quarrytide_check_node()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS
      "${QUARRYTIDE_UI_DIR}/src/*" "${QUARRYTIDE_UI_DIR}/locales/*" "${QUARRYTIDE_UI_DIR}/public/*")
    foreach(f index.html package.json package-lock.json vite.config.ts tsconfig.json)
      if(EXISTS "${QUARRYTIDE_UI_DIR}/${f}")
        list(APPEND inputs "${QUARRYTIDE_UI_DIR}/${f}")
      endif()
    endforeach()
    add_custom_command(
      OUTPUT "${generated}"
      COMMAND "${CMAKE_COMMAND}" "-DUI_DIR=${QUARRYTIDE_UI_DIR}" "-DNPM=${QUARRYTIDE_NPM}"
              -P "${CMAKE_SOURCE_DIR}/cmake/build_frontend.cmake"
      COMMAND quarrytide-embed "${dist}" "${generated}" kUiFiles
      DEPENDS ${inputs} quarrytide-embed "${CMAKE_SOURCE_DIR}/cmake/build_frontend.cmake"
      COMMENT "Building and embedding the front end"
      USES_TERMINAL
      VERBATIM)
  else()
    if(NOT EXISTS "${dist}/index.html")
      message(FATAL_ERROR "QUARRYTIDE_BUILD_UI is off but ${dist}/index.html does not exist")
    endif()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dist}/*")
    add_custom_command(
      OUTPUT "${generated}"
      COMMAND quarrytide-embed "${dist}" "${generated}" kUiFiles
      DEPENDS ${inputs} quarrytide-embed
      COMMENT "Embedding the front end from ${dist}"
      VERBATIM)
  endif()
  set(${out_var} "${generated}" PARENT_SCOPE)
endfunction()

function(quarrytide_embed_folder out_var dir symbol)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  set(ext_args)
  foreach(ext ${ARGN})
    list(APPEND ext_args --ext "${ext}")
  endforeach()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dir}/*")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND quarrytide-embed "${dir}" "${generated}" ${symbol} ${ext_args}
    DEPENDS ${inputs} quarrytide-embed
    COMMENT "Embedding ${dir}"
    VERBATIM)
  set(${out_var} "${generated}" PARENT_SCOPE)
endfunction()
