# kelo_embed_assets(<target> <dir>)
#
# Compresses every file under <dir> with Brotli at build time into a generated
# C++ table and adds it to <target>; kelo_shell::embedded_assets() then
# returns it. Files whose names begin with "._" (file-system metadata of other
# machines) are left out. The directory is globbed again at build time, so a
# rebuilt page with new hashed file names is picked up.
function(kelo_embed_assets target dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  set(kept "")
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME)
    if(NOT name MATCHES "^\\._")
      list(APPEND kept "${f}")
    endif()
  endforeach()
  list(SORT kept)
  if(NOT kept)
    message(WARNING "kelo_embed_assets: no files under ${dir}; ${target} will answer 404 for every page request")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.list")
  string(REPLACE ";" "\n" lines "${kept}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${lines}\n")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND kelo_embed_gen "${dir}" "${list_file}" "${out}"
    DEPENDS kelo_embed_gen ${kept} "${list_file}"
    COMMENT "Compressing the page files of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
