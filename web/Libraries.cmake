# The browser build: the libraries web/build-libs.sh made with emcc stand in for the system's
# pkg-config packages, under the same target names, so the folder libraries link as usual.
if(NOT TB_WEB_LIBS)
  message(FATAL_ERROR "TB_WEB_LIBS: the prefix web/build-libs.sh printed")
endif()
function(tb_web_lib name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS" ${ARGN})
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  list(TRANSFORM L_INCLUDES PREPEND ${TB_WEB_LIBS}/include)
  list(TRANSFORM L_LIBS PREPEND ${TB_WEB_LIBS}/lib/)
  # -I, not -isystem: emcc puts its own old SDL headers on the system path first
  list(TRANSFORM L_INCLUDES PREPEND -I)
  set_target_properties(PkgConfig::${name} PROPERTIES INTERFACE_COMPILE_OPTIONS "${L_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${L_LIBS}")
endfunction()
tb_web_lib(SDL2 INCLUDES /SDL2 LIBS libSDL2.a)
tb_web_lib(FREETYPE INCLUDES /freetype2 LIBS libfreetype.a libz.a)
tb_web_lib(PNG INCLUDES /. LIBS libpng16.a libz.a)
tb_web_lib(VORBISFILE INCLUDES /. LIBS libvorbisfile.a libvorbis.a libogg.a)
# fonts come from the game's own folder in the virtual file system: no font configuration
add_library(PkgConfig::FONTCONFIG INTERFACE IMPORTED)
add_library(Threads::Threads INTERFACE IMPORTED)
set_target_properties(Threads::Threads PROPERTIES INTERFACE_COMPILE_OPTIONS -pthread INTERFACE_LINK_OPTIONS -pthread)
add_compile_options(-pthread)
