# The web device: the core and platform/web_*.cpp compiled by emscripten into
# quorvandel.js and quorvandel.wasm, and the static site around them.
# tools/build-web configures this with emcmake.
set(QUORVANDEL_WEB_FONT_DIR "" CACHE PATH "Folder of web_font.inc, made by quorvandel-webfont")
set(QUORVANDEL_SITE_DIR ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the site is put together")
if(NOT EXISTS ${QUORVANDEL_WEB_FONT_DIR}/web_font.inc)
  message(FATAL_ERROR "QUORVANDEL_WEB_FONT_DIR must name the folder of web_font.inc (tools/build-web makes it)")
endif()

list(FILTER CORE_SOURCES EXCLUDE REGEX ".*/file_posix\\.cpp$")
set(WEB_DEVICE_SOURCES
  platform/web_main.cpp platform/web_screen.cpp platform/web_keys.cpp
  platform/web_time.cpp platform/web_tones.cpp platform/web_files.cpp)
add_executable(quorvandel-web ${CORE_SOURCES} ${WEB_DEVICE_SOURCES})
target_include_directories(quorvandel-web PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${QUORVANDEL_WEB_FONT_DIR})
# emscripten's C++ library lacks <source_location>.
target_include_directories(quorvandel-web SYSTEM PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/web/compat)
set_target_properties(quorvandel-web PROPERTIES OUTPUT_NAME quorvandel SUFFIX .js)
# ASYNCIFY: the logic's blocking calls suspend the program and return to the
# browser; the 16 MB heap never grows, so the page's views of it stay valid.
target_link_options(quorvandel-web PRIVATE
  -sASYNCIFY -sMODULARIZE=1 -sEXPORT_NAME=QuorvandelModule -sENVIRONMENT=web
  -sFILESYSTEM=0 -sINITIAL_MEMORY=16777216 -sALLOW_MEMORY_GROWTH=0 -sTOTAL_STACK=1048576 -sASYNCIFY_STACK_SIZE=65536
  -sEXPORTED_FUNCTIONS=_main,_WebDump,_WebFlushEvents,_WebNamedKey,_WebText,_WebTextBuffer,_WebTextBufferSize -sEXPORTED_RUNTIME_METHODS=UTF8ToString)

set(SITE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/web/index.html ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js
  ${CMAKE_CURRENT_SOURCE_DIR}/Data.txt)
add_custom_target(site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVANDEL_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${SITE_FILES} $<TARGET_FILE:quorvandel-web>
    $<TARGET_FILE_DIR:quorvandel-web>/quorvandel.wasm ${QUORVANDEL_SITE_DIR}
  DEPENDS quorvandel-web ${SITE_FILES}
  COMMENT "The site in ${QUORVANDEL_SITE_DIR}")
