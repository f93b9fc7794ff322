# Install layout of vesk, for `cmake --install` and for the .deb made by CPack.
#
#   bin/vesk                                       -> ../lib/vesk/vesk (relative link)
#   lib/vesk/vesk, lib/vesk/com.txt                the program and its courier list
#   lib/vesk/modules/vesk-result-view.so           the result view, loaded at run time
#   share/applications/<id>.desktop                menu entry
#   share/metainfo/<id>.metainfo.xml               AppStream data for software centres
#   share/dbus-1/services/<id>.service             the session bus starts vesk by its id
#   share/icons/hicolor/{scalable,48x48}/apps/     the icon, as SVG and as PNG
#   share/doc/vesk/copyright                       the licence
#
# The program reads com.txt, and loads its result view module, from the directory of its real
# executable (the link in bin/ is
# resolved through /proc/self/exe), so both sit together in a directory of their own. That
# directory is plain lib/vesk rather than the multiarch lib/<triplet>/vesk: a program, unlike
# a library, is never installed for two architectures side by side, and a fixed relative
# path keeps the layout the same whatever prefix `cmake --install --prefix` is given.
#
# Nothing here touches the running system (no icon cache or menu database updates): a .deb
# gets those from the dpkg triggers of hicolor-icon-theme and desktop-file-utils, and a
# local install under /usr/local is found by the desktop without them.

include(GNUInstallDirs)

set(VESK_APP_ID io.github.vesk.vesk)
set(VESK_INSTALL_PKGDIR lib/vesk)

install(TARGETS vesk RUNTIME DESTINATION ${VESK_INSTALL_PKGDIR})
install(TARGETS vesk_result_view_module LIBRARY DESTINATION ${VESK_INSTALL_PKGDIR}/modules)
install(FILES ${PROJECT_SOURCE_DIR}/data/com.txt DESTINATION ${VESK_INSTALL_PKGDIR})

# The link is made in the build tree and installed as it is; install() keeps links as links.
file(RELATIVE_PATH vesk_link_target ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VESK_INSTALL_PKGDIR}/vesk)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ${vesk_link_target} ${CMAKE_BINARY_DIR}/install-links/vesk SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install-links/vesk DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/${VESK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VESK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The SVG is the one source of the icon. The PNG for desktops that want a bitmap is rendered
# from it: data/ holds that rendering (rsvg-convert --width=48 --height=48), so a plain build
# needs no renderer; the package renders it afresh (VESK_RENDER_ICON), so what it ships always
# matches the SVG.
option(VESK_RENDER_ICON "Render the 48x48 icon from the SVG (needs rsvg-convert)" OFF)
set(vesk_icon_svg ${PROJECT_SOURCE_DIR}/data/${VESK_APP_ID}.svg)
set(vesk_icon_png ${CMAKE_BINARY_DIR}/icons/48x48/${VESK_APP_ID}.png)
if(VESK_RENDER_ICON)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(vesk_icon_command ${RSVG_CONVERT} --width=48 --height=48 --output=${vesk_icon_png}
                        ${vesk_icon_svg})
  set(vesk_icon_source ${vesk_icon_svg})
else()
  set(vesk_icon_source ${PROJECT_SOURCE_DIR}/data/${VESK_APP_ID}-48.png)
  set(vesk_icon_command ${CMAKE_COMMAND} -E copy ${vesk_icon_source} ${vesk_icon_png})
endif()
add_custom_command(
  OUTPUT ${vesk_icon_png}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/48x48
  COMMAND ${vesk_icon_command}
  DEPENDS ${vesk_icon_source}
  COMMENT "Making the 48x48 icon"
  VERBATIM)
add_custom_target(vesk_icon ALL DEPENDS ${vesk_icon_png})
install(FILES ${vesk_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${vesk_icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The session bus starts vesk by its application id: for a click on one of its notifications
# after it ended, and for the desktop's launcher (DBusActivatable=true in the desktop entry).
# The file names the program by its full path, as the bus wants, under the prefix configured.
set(VESK_SERVICE_EXEC ${CMAKE_INSTALL_FULL_BINDIR}/vesk)
configure_file(${PROJECT_SOURCE_DIR}/data/${VESK_APP_ID}.service.in
               ${CMAKE_BINARY_DIR}/installed-service/${VESK_APP_ID}.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/installed-service/${VESK_APP_ID}.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
# One in the build tree that starts build/vesk, for the tests' own session buses.
file(READ ${PROJECT_SOURCE_DIR}/data/${VESK_APP_ID}.service.in vesk_service_template)
string(REPLACE "@VESK_SERVICE_EXEC@" "$<TARGET_FILE:vesk>" vesk_build_service
               "${vesk_service_template}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dbus-1/services/${VESK_APP_ID}.service
     CONTENT "${vesk_build_service}")
