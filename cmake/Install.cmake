# Installing like a Linux program, and the Debian packages made from the same rules:
#   cmake --install BUILD --prefix /usr/local     (or DESTDIR=... for a staging root)
#   cpack --config BUILD/CPackConfig.cmake         (scripts/package.sh does this)
# Three components, one package each: vtrtool (the window), vtrctl (the command line, with the
# fence agent when it is built) and vtrsim (the simulator).
include(GNUInstallDirs)

install(TARGETS VtrTool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtrtool)
install(TARGETS vtrctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtrctl)
if(TARGET fence_vtr)
  # Fence agents live in sbin, where the cluster's fencing finds them.
  install(TARGETS fence_vtr RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT vtrctl)
endif()
install(TARGETS vtrsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtrsim)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/vtrtool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT vtrtool)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vtrtool.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT vtrtool)
foreach(component vtrtool vtrctl vtrsim)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

# The manual pages and the bash completion are made from the programs' own --help after they
# are linked, so they say what the built programs do (packaging/make-*.sh).
if(NOT CMAKE_CROSSCOMPILING)
  set(docs ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${docs})
  set(helpers ${PROJECT_SOURCE_DIR}/packaging/help-text.sh)
  foreach(program vtrctl vtrsim)
    add_custom_command(
      OUTPUT ${docs}/${program}.1 ${docs}/${program}.1.gz
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh $<TARGET_FILE:${program}>
              ${PROJECT_VERSION} ${docs}/${program}.1
      COMMAND gzip -9nkf ${docs}/${program}.1
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh ${helpers}
      COMMENT "Writing the manual page ${program}.1"
      VERBATIM)
    install(FILES ${docs}/${program}.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${program})
  endforeach()
  # The fence agent sits in sbin/, so its page is in section 8.
  if(TARGET fence_vtr)
    add_custom_command(
      OUTPUT ${docs}/fence_vtr.8 ${docs}/fence_vtr.8.gz
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh $<TARGET_FILE:fence_vtr>
              ${PROJECT_VERSION} ${docs}/fence_vtr.8 8
      COMMAND gzip -9nkf ${docs}/fence_vtr.8
      DEPENDS fence_vtr ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh ${helpers}
      COMMENT "Writing the manual page fence_vtr.8"
      VERBATIM)
    install(FILES ${docs}/fence_vtr.8.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT vtrctl)
    set(fence_page ${docs}/fence_vtr.8.gz)
  endif()
  add_custom_command(
    OUTPUT ${docs}/vtrctl.bash
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-completion.sh $<TARGET_FILE:vtrctl>
            ${PROJECT_VERSION} ${docs}/vtrctl.bash
    DEPENDS vtrctl ${PROJECT_SOURCE_DIR}/packaging/make-completion.sh ${helpers}
    COMMENT "Writing the bash completion of vtrctl"
    VERBATIM)
  add_custom_target(vtr_docs ALL
    DEPENDS ${docs}/vtrctl.1.gz ${docs}/vtrsim.1.gz ${fence_page} ${docs}/vtrctl.bash)
  install(FILES ${docs}/vtrctl.bash RENAME vtrctl
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT vtrctl)
endif()

# Debian packages, one per component; their library dependencies come from dpkg-shlibdeps
# (package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vtrtool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VtrTool developers")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "The VtrTool developers")
endif()
# Each component's description starts with its own summary line (no package-wide summary, which
# CPack would put in front of every one).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL vtrtool vtrctl vtrsim)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_VTRTOOL_PACKAGE_NAME vtrtool)
set(CPACK_DEBIAN_VTRTOOL_PACKAGE_SECTION admin)
# The window needs a Qt platform plugin, which the Qt libraries only recommend; the forms are
# laid out for the fonts of fonts-wine.
set(CPACK_DEBIAN_VTRTOOL_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_VTRTOOL_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_DEBIAN_VTRTOOL_PACKAGE_SUGGESTS "vtrctl, vtrsim")
set(CPACK_COMPONENT_VTRTOOL_DESCRIPTION
  "Setup and control of Voltaro network power bars (desktop application)
VtrTool finds Voltaro power bars on the LAN, switches and cycles their
outlets, reboots them, and downloads, edits and uploads their whole
configuration. It keeps configurations and the list of known devices in
encrypted files.")

set(CPACK_DEBIAN_VTRCTL_PACKAGE_NAME vtrctl)
set(CPACK_DEBIAN_VTRCTL_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_VTRCTL_DESCRIPTION
  "Command line for Voltaro network power bars
vtrctl runs the tasks of VtrTool from scripts and for fleets of devices:
status, switching and cycling outlets, reboot, configuration download and
upload, discovery and the device list, with JSON output and exit codes for
machines. It needs no display.")
if(TARGET fence_vtr)
  string(APPEND CPACK_COMPONENT_VTRCTL_DESCRIPTION
    "\nThe fence agent fence_vtr lets a cluster switch a node's outlets.")
endif()

set(CPACK_DEBIAN_VTRSIM_PACKAGE_NAME vtrsim)
set(CPACK_DEBIAN_VTRSIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_VTRSIM_DESCRIPTION
  "Simulator of Voltaro network power bars
vtrsim plays one or many power bars on loopback addresses: status and
outlet commands, configuration download and upload, reboot and discovery.
It serves tests, demonstrations and training without hardware.")

include(CPack)
