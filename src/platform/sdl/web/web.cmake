# The browser build (emscripten, from scripts/build-web.sh): the program
# becomes orvenhal.js + orvenhal.wasm, with the pictures, the sounds and the
# font packed into orvenhal.data, loaded into the page's virtual file system
# before the game starts (img/ and msc/ under its working folder, /).

set(ORVENHAL_WEB_FONT "" CACHE FILEPATH "The font file the browser build packs (a cut of IPAGothic)")
if(NOT EXISTS "${ORVENHAL_WEB_FONT}")
  message(FATAL_ERROR "ORVENHAL_WEB_FONT must name the font to pack (scripts/build-web.sh makes it)")
endif()

# The page's own controls (the touch stick) call into the program; in the
# program itself, since nothing in it refers to them.
target_sources(orvenhal PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/sdl/web/touch_stick.cpp)

# The game's loop blocks; Asyncify lets its waits (emscripten_sleep) hand the
# thread back to the browser and resume where they were. Nested waits need
# more than the default 4 KiB of saved stack.
target_link_options(orvenhal PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  # SDL's browser audio calls these JavaScript helpers; a self-built SDL2 must
  # ask for them. In a response file, since CMake would mangle the $.
  "@${CMAKE_CURRENT_SOURCE_DIR}/platform/sdl/web/library_functions.rsp"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/img@/img"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/msc@/msc"
  "SHELL:--preload-file ${ORVENHAL_WEB_FONT}@/fonts/ipag.ttf")
file(GLOB web_packed CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/img/*" "${PROJECT_SOURCE_DIR}/msc/*")
set_property(TARGET orvenhal APPEND PROPERTY LINK_DEPENDS ${web_packed} "${ORVENHAL_WEB_FONT}"
  "${CMAKE_CURRENT_SOURCE_DIR}/platform/sdl/web/library_functions.rsp")

# emscripten's system include path holds old SDL 1 headers (SDL.h among
# them); SDL2's must come first, as ordinary -I directories.
set_target_properties(orvenhal_platform_sdl orvenhal PROPERTIES NO_SYSTEM_FROM_IMPORTED ON)
