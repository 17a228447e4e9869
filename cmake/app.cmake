# The desktop app: GTK shell, WebKit view and the built page packed into the binary.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
find_program(NPM npm REQUIRED)

set(PAGE_DIR ${CMAKE_SOURCE_DIR}/build/editor)
file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/editor/*.ts ${CMAKE_SOURCE_DIR}/editor/*.html ${CMAKE_SOURCE_DIR}/editor/*.css
    ${CMAKE_SOURCE_DIR}/editor/*.svg ${CMAKE_SOURCE_DIR}/editor/*.png ${CMAKE_SOURCE_DIR}/editor/*.json)
list(FILTER PAGE_SOURCES EXCLUDE REGEX "\\.test\\.ts$")

# The page is built by Vite whenever one of its sources changes.
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/page.stamp
    COMMAND ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/page.stamp
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/editor/vite.config.ts
    COMMENT "Building the editor page"
    VERBATIM)

add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/resources.c
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${PAGE_DIR} -DBRIDGE_JS=${CMAKE_SOURCE_DIR}/shell/platform/bridge.js
            -DOUTPUT=${CMAKE_BINARY_DIR}/resources.gresource.xml -P ${CMAKE_SOURCE_DIR}/cmake/resources_xml.cmake
    COMMAND ${GLIB_COMPILE_RESOURCES} --target=${CMAKE_BINARY_DIR}/resources.c --generate-source
            --sourcedir=/ ${CMAKE_BINARY_DIR}/resources.gresource.xml
    DEPENDS ${CMAKE_BINARY_DIR}/page.stamp ${CMAKE_SOURCE_DIR}/shell/platform/bridge.js
            ${CMAKE_SOURCE_DIR}/cmake/resources_xml.cmake
    COMMENT "Packing the page into the binary"
    VERBATIM)

# The platform layer: every GTK and WebKit call, one concern a file, picked up by folder.
file(GLOB VISTALOOM_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shell/platform/*.cpp)
add_executable(vistaloom
    shell/main.cpp
    ${VISTALOOM_PLATFORM_SOURCES}
    ${CMAKE_BINARY_DIR}/resources.c
)
target_link_libraries(vistaloom PRIVATE vistaloom_headless vistaloom_pictures vistaloom_voice PkgConfig::GTK3 PkgConfig::WEBKIT)
set_source_files_properties(${CMAKE_BINARY_DIR}/resources.c PROPERTIES COMPILE_OPTIONS "-w")
target_compile_options(vistaloom PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VISTALOOM_WARNINGS}>)

include(GNUInstallDirs)
install(TARGETS vistaloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/com.vistaloom.board.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(packaging/com.vistaloom.board.metainfo.xml.in ${CMAKE_BINARY_DIR}/com.vistaloom.board.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/com.vistaloom.board.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/vistaloom-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME com.vistaloom.board.xml)
foreach(size 32 128 256)
    install(FILES packaging/icons/${size}x${size}/vistaloom.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.vistaloom.board.png)
    install(FILES packaging/icons/${size}x${size}/vistaloom.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes
            RENAME application-x-vistaloom.png)
endforeach()
install(FILES packaging/icons/vistaloom.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME com.vistaloom.board.svg)
install(FILES packaging/icons/vistaloom.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        RENAME application-x-vistaloom.svg)
# Let the desktop learn the new type and handler at once; skipped when staging into DESTDIR.
install(CODE "
    if(NOT DEFINED ENV{DESTDIR})
        execute_process(COMMAND update-mime-database \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime ERROR_QUIET)
        execute_process(COMMAND update-desktop-database \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications ERROR_QUIET)
        execute_process(COMMAND gtk-update-icon-cache -f -t \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor ERROR_QUIET)
    endif()
")

if(NOT VISTALOOM_BENCH)
    return()
endif()

# Baseline for the start-up benchmark.
add_executable(bare-webview bench/bare_webview.c)
target_link_libraries(bare-webview PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
set_target_properties(bare-webview PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
