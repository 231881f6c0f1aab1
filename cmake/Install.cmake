# Installing like a Linux program, and the Debian packages made from the same rules:
#   cmake --install BUILD --prefix /usr/local     (or DESTDIR=... for a staging root)
#   cpack --config BUILD/CPackConfig.cmake         (scripts/package.sh does this)
# Five components, one package each: vtrtool (the window), vtrctl (the command line, with the
# fence agent when it is built), vtrsim (the simulator), vtrd (the fleet service with its
# systemd unit) and common (vtrtool-common: the example installation settings every program
# reads, which the others depend on).
include(GNUInstallDirs)

set(VTR_COMPONENTS vtrtool vtrctl vtrsim vtrd common)
# The Debian package of each component.
set(VTR_PACKAGE_vtrtool vtrtool)
set(VTR_PACKAGE_vtrctl vtrctl)
set(VTR_PACKAGE_vtrsim vtrsim)
set(VTR_PACKAGE_vtrd vtrd)
set(VTR_PACKAGE_common vtrtool-common)
# The maintainer the packages and their changelog name; -DCPACK_PACKAGE_CONTACT=... replaces it.
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "VtrTool developers <vtrtool@example.org>")
endif()

install(TARGETS VtrTool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtrtool)
install(TARGETS vtrctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtrctl)
if(TARGET fence_vtr)
  # Fence agents live in sbin, where the cluster's fencing finds them.
  install(TARGETS fence_vtr RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT vtrctl)
endif()
install(TARGETS vtrsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtrsim)
# vtrd is a daemon that the system starts, not a command for users: sbin, section 8.
install(TARGETS vtrd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT vtrd)
# lintian's word on what it cannot see in a binary; for the packages only.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/vtrsim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT vtrsim EXCLUDE_FROM_ALL)
if(TARGET fence_vtr)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/vtrctl
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT vtrctl EXCLUDE_FROM_ALL)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/vtrtool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT vtrtool)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vtrtool.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT vtrtool)

set(docs ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${docs})

# The changelog every package carries (Debian's format; a native package names it changelog.gz),
# one entry for this version. Its date is SOURCE_DATE_EPOCH's when that is set, so that a
# rebuild of the same tree gives the same packages.
string(TIMESTAMP VTR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${docs}/changelog @ONLY)
add_custom_command(
  OUTPUT ${docs}/changelog.gz
  COMMAND gzip -9nkf ${docs}/changelog
  DEPENDS ${docs}/changelog
  VERBATIM)
foreach(component ${VTR_COMPONENTS})
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${VTR_PACKAGE_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
          DESTINATION ${doc_dir} COMPONENT ${component})
  install(FILES ${docs}/changelog.gz DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()

# The example installation settings, every key commented out with its built-in value, made from
# the README's table of them. The programs read /etc/vtrtool whatever the prefix, so that is
# where it goes; the packages mark it as a conffile, and a plain install never replaces one an
# administrator already has.
add_custom_command(
  OUTPUT ${docs}/vtrtool.ini
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-settings-example.sh
          ${PROJECT_SOURCE_DIR}/README.md ${docs}/vtrtool.ini
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make-settings-example.sh ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Writing the example settings vtrtool.ini"
  VERBATIM)
# Installs FILE as /etc/vtrtool/NAME (NAME: FILE's name) unless that file exists already, for
# COMPONENT, whose package lists it as a conffile (${docs}/COMPONENT/conffiles).
function(vtr_install_settings_file file component)
  get_filename_component(name ${file} NAME)
  install(CODE "
    set(target \"\$ENV{DESTDIR}/etc/vtrtool/${name}\")
    if(EXISTS \"\${target}\")
      message(STATUS \"Kept: \${target}\")
    else()
      file(INSTALL DESTINATION /etc/vtrtool TYPE FILE FILES \"${file}\")
    endif()" COMPONENT ${component})
  file(WRITE ${docs}/${component}/conffiles "/etc/vtrtool/${name}\n")
endfunction()
vtr_install_settings_file(${docs}/vtrtool.ini common)

# vtrd as a system service: its settings /etc/vtrtool/vtrd.ini (a conffile), the unit that runs
# it with them as the user vtrd, and that user (systemd-sysusers). systemd reads units and
# sysusers files under /usr and /usr/local alike; the unit names vtrd where this install puts it.
vtr_install_settings_file(${PROJECT_SOURCE_DIR}/packaging/vtrd/vtrd.ini vtrd)
# Written straight into the install root, so that two installs at once (the package tests) share
# no file.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/vtrd/vtrd.service\" unit)
  string(REPLACE \"@VTRD@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/vtrd\" unit \"\${unit}\")
  set(path \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/vtrd.service\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${path}\")
  file(WRITE \"\$ENV{DESTDIR}\${path}\" \"\${unit}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${path}\")" COMPONENT vtrd)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vtrd/vtrd.sysusers RENAME vtrd.conf
        DESTINATION lib/sysusers.d COMPONENT vtrd)
# The alert rules of vtrd's metrics, an example for the administrator's monitoring.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vtrd/vtrd-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vtrd/examples COMPONENT vtrd)

# The manual pages and the bash completion are made from the programs' own --help after they
# are linked, so they say what the built programs do (packaging/make-*.sh); the sections FILES,
# ENVIRONMENT and EXAMPLES come from packaging/man/. Each page: PROGRAM SECTION COMPONENT.
set(docs_made ${docs}/vtrtool.ini)
if(NOT CMAKE_CROSSCOMPILING)
  set(pages VtrTool 1 vtrtool vtrctl 1 vtrctl vtrsim 1 vtrsim vtrd 8 vtrd)
  # The fence agent sits in sbin/, so its page is in section 8.
  if(TARGET fence_vtr)
    list(APPEND pages fence_vtr 8 vtrctl)
  endif()
  # Every page's name, for SEE ALSO: only pages that are made.
  set(page_names)
  set(page_list ${pages})
  while(page_list)
    list(POP_FRONT page_list program section component)
    list(APPEND page_names ${program}.${section})
  endwhile()
  list(JOIN page_names " " page_names)
  set(helpers ${PROJECT_SOURCE_DIR}/packaging/help-text.sh)
  file(GLOB man_parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/*)
  set(page_list ${pages})
  while(page_list)
    list(POP_FRONT page_list program section component)
    set(page ${docs}/${program}.${section})
    add_custom_command(
      OUTPUT ${page} ${page}.gz
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh $<TARGET_FILE:${program}>
              ${PROJECT_VERSION} ${page} ${section} "${page_names}"
      COMMAND gzip -9nkf ${page}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh ${helpers} ${man_parts}
              ${PROJECT_SOURCE_DIR}/README.md
      COMMENT "Writing the manual page ${program}.${section}"
      VERBATIM)
    install(FILES ${page}.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
    list(APPEND docs_made ${page}.gz)
  endwhile()
  add_custom_command(
    OUTPUT ${docs}/vtrctl.bash
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-completion.sh $<TARGET_FILE:vtrctl>
            ${PROJECT_VERSION} ${docs}/vtrctl.bash
    DEPENDS vtrctl ${PROJECT_SOURCE_DIR}/packaging/make-completion.sh ${helpers}
    COMMENT "Writing the bash completion of vtrctl"
    VERBATIM)
  list(APPEND docs_made ${docs}/vtrctl.bash)
  install(FILES ${docs}/vtrctl.bash RENAME vtrctl
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT vtrctl)
endif()
add_custom_target(vtr_docs ALL DEPENDS ${docs_made} ${docs}/changelog.gz)

# Debian packages, one per component; their library dependencies come from dpkg-shlibdeps
# (package dpkg-dev). They are native packages (the version has no Debian revision): made from
# this tree, not from a separate upstream release.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vtrtool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VtrTool developers")
# Each component's description starts with its own summary line (no package-wide summary, which
# CPack would put in front of every one).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL ${VTR_COMPONENTS})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# "Depends: vtrtool-common (= VERSION)" from the component dependencies below.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
foreach(component ${VTR_COMPONENTS})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${VTR_PACKAGE_${component}})
  if(NOT component STREQUAL common)
    set(CPACK_COMPONENT_${upper}_DEPENDS common)
  endif()
endforeach()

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

set(CPACK_DEBIAN_VTRSIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_VTRSIM_DESCRIPTION
  "Simulator of Voltaro network power bars
vtrsim plays one or many power bars on loopback addresses: status and
outlet commands, configuration download and upload, reboot and discovery.
It serves tests, demonstrations and training without hardware.")

set(CPACK_DEBIAN_VTRD_PACKAGE_SECTION admin)
# systemd-sysusers makes the user in postinst; deb-systemd-helper and deb-systemd-invoke come
# with init-system-helpers.
set(CPACK_DEBIAN_VTRD_PACKAGE_DEPENDS
    "systemd | systemd-standalone-sysusers | systemd-sysusers, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_VTRD_PACKAGE_SUGGESTS "vtrctl, curl")
# The package's scripts: the user made, the unit enabled and started, stopped on removal.
set(CPACK_DEBIAN_VTRD_PACKAGE_CONTROL_EXTRA ${docs}/vtrd/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/vtrd/postinst ${PROJECT_SOURCE_DIR}/packaging/vtrd/prerm
    ${PROJECT_SOURCE_DIR}/packaging/vtrd/postrm)
set(CPACK_DEBIAN_VTRD_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_VTRD_DESCRIPTION
  "Fleet service of Voltaro network power bars (HTTP API)
vtrd serves the power bars of a device list over an HTTP API with JSON:
their status, polled in the background, switching and cycling outlets,
reboot and configuration download, with tokens in three roles and an
audit log. The package runs it as a hardened systemd service under a
user of its own, listening on loopback until configured otherwise.")

set(CPACK_DEBIAN_COMMON_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_COMMON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_COMMON_PACKAGE_CONTROL_EXTRA ${docs}/common/conffiles)
set(CPACK_COMPONENT_COMMON_DESCRIPTION
  "Installation settings of the Voltaro power bar tools
The settings file /etc/vtrtool/vtrtool.ini, read by VtrTool, vtrctl, vtrsim
and fence_vtr before each user's own settings: the cipher key text, the
defaults of a new configuration, the ports and addresses used to reach
devices, where the device list lives, and outlet aliases. As shipped, every
key is commented out with its built-in value.")

include(CPack)
