# What is installed where, by component, and the packages made of it: on Linux one Debian
# package per component (cpack -G DEB), on Windows one ZIP of everything.
#   tools        the commands                                   brenvik-tools
#   runtime      the camera library                             libbrenvik-camera1
#   development  its header, link, CMake and pkg-config files   libbrenvik-camera-dev
#   python       the Python package                             python3-brenvik
#   simulator    the simulated SDK, in a folder of its own      brenvik-simulator
#   gstreamer    GStreamer's element, where it is built         gstreamer1.0-brenvik
# Included last: the packages take every component installed before.
include(CMakePackageConfigHelpers)

set(commands_installed brenvik_capture brenvik_record ${doctor_target} ${preview_target} ${view_target} ${serve_target})

# The camera library's files: the library, its header, its CMake package.
set(camera_cmake_dir ${camera_prefix}${CMAKE_INSTALL_LIBDIR}/cmake/BrenvikCamera)
install(TARGETS brenvik_camera EXPORT BrenvikCameraTargets
  RUNTIME DESTINATION ${camera_prefix}${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${camera_prefix}${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/brenvik_camera.h DESTINATION ${camera_prefix}${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT BrenvikCameraTargets NAMESPACE Brenvik:: DESTINATION ${camera_cmake_dir} COMPONENT development)
configure_package_config_file(packaging/BrenvikCameraConfig.cmake.in ${CMAKE_BINARY_DIR}/BrenvikCameraConfig.cmake
  INSTALL_DESTINATION ${camera_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/BrenvikCameraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/BrenvikCameraConfig.cmake ${CMAKE_BINARY_DIR}/BrenvikCameraConfigVersion.cmake
  DESTINATION ${camera_cmake_dir} COMPONENT development)

if(WIN32)
  # The Python package beside the library's DLL. A simulated Brenvik.dll beside the tool
  # would be found before a real camera's SDK, so the ZIP keeps it in a folder of its own
  # with a note on how to try it.
  install(DIRECTORY python/brenvik DESTINATION sdk/${CMAKE_INSTALL_BINDIR} COMPONENT python
    PATTERN __pycache__ EXCLUDE)
  install(TARGETS ${commands_installed} RUNTIME DESTINATION . COMPONENT tools)
  install(FILES README.md DESTINATION . COMPONENT tools)
  install(FILES $<TARGET_FILE:brenvik_sim> DESTINATION simulator COMPONENT simulator)
  install(FILES packaging/simulator-README.txt DESTINATION simulator RENAME README.txt COMPONENT simulator)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME brenvik_capture-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

# Debian's Python path under /usr; under another prefix, PYTHONPATH names it. The package
# finds the library through the system's library search, or beside itself in lib.
set(python_dir lib/python3/dist-packages)
install(DIRECTORY python/brenvik DESTINATION ${python_dir} COMPONENT python PATTERN __pycache__ EXCLUDE)
install(TARGETS ${commands_installed} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# Off the system's library path, where the commands and the camera library look last.
install(TARGETS brenvik_sim LIBRARY DESTINATION ${simulator_dir} COMPONENT simulator)
# Relative to where the file lands, so that any prefix given at install time holds.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(packaging/brenvik_camera.pc.in ${CMAKE_BINARY_DIR}/brenvik_camera.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/brenvik_camera.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# Each component becomes the Debian package of that name, with its description.
set(package_tools brenvik-tools)
set(package_runtime libbrenvik-camera${PROJECT_VERSION_MAJOR})
set(package_development libbrenvik-camera-dev)
set(package_python python3-brenvik)
set(package_simulator brenvik-simulator)
set(package_gstreamer gstreamer1.0-brenvik)

# The examples, where their packages' users look for them.
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc)
install(FILES examples/camera_example.c examples/CMakeLists.txt DESTINATION ${doc_dir}/${package_development}/examples
  COMPONENT development)
install(FILES examples/live_frames.py examples/recording_to_numpy.py DESTINATION ${doc_dir}/${package_python}/examples
  COMPONENT python)

# One version everywhere: the changelog's newest entry is the version packaged, and the
# Python package says the same.
file(STRINGS packaging/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^brenvik \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog's newest entry is \"${newest}\", not version ${PROJECT_VERSION}: add one")
endif()
foreach(file IN ITEMS python/pyproject.toml python/brenvik/__init__.py)
  file(STRINGS ${file} line REGEX "^(__)?version(__)? = ")
  if(NOT line MATCHES "\"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${file} says ${line}, not version ${PROJECT_VERSION}")
  endif()
endforeach()

# Documents as Debian keeps them: compressed, without a time stamp, so that a package is
# the same whenever it is built.
find_program(GZIP gzip)
set(compressed)
function(install_compressed source destination component)
  get_filename_component(name ${source} NAME)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${destination}/${name}.gz)
  add_custom_command(OUTPUT ${gz} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/${destination}
    COMMAND ${GZIP} -9nc ${source} > ${gz} DEPENDS ${source} VERBATIM)
  install(FILES ${gz} DESTINATION ${destination} COMPONENT ${component})
  set(compressed ${compressed} ${gz} PARENT_SCOPE)
endfunction()

# Manual pages: each command's own --help and --version, and the capture tool's (which
# takes no options) written out.
if(GZIP)
  set(summary_brenvik_record "record every frame of a Brenvik thermal camera to disk")
  set(summary_brenvik_view "show a Brenvik thermal camera live in a window")
  set(summary_brenvik_doctor "explain why the Brenvik camera SDK does not load or the camera does not deliver")
  set(summary_brenvik_preview "turn captured and recorded Brenvik camera frames into PNG pictures")
  set(summary_brenvik_serve "serve a Brenvik thermal camera over RTSP")
  foreach(command IN LISTS commands_installed)
    set(page ${CMAKE_BINARY_DIR}/man/${command}.1)
    if(command STREQUAL "brenvik_capture")
      configure_file(packaging/brenvik_capture.1.in ${page} @ONLY)
    else()
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${command}> -DNAME=${command} "-DSUMMARY=${summary_${command}}"
          -DOUT=${page} -P ${PROJECT_SOURCE_DIR}/packaging/manpage.cmake
        DEPENDS ${command} ${PROJECT_SOURCE_DIR}/packaging/manpage.cmake VERBATIM)
    endif()
    install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man1 tools)
  endforeach()
endif()

# Every package carries its copyright file and changelog; the tools the README.
get_cmake_property(components COMPONENTS)
foreach(component IN LISTS components)
  if(NOT DEFINED package_${component})
    message(FATAL_ERROR "files installed in component \"${component}\", which makes no package: give them one")
  endif()
  set(package_doc_dir ${doc_dir}/${package_${component}})
  install(FILES packaging/copyright DESTINATION ${package_doc_dir} COMPONENT ${component})
  if(GZIP)
    install_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog ${package_doc_dir} ${component})
    if(component STREQUAL "tools")
      install_compressed(${PROJECT_SOURCE_DIR}/README.md ${package_doc_dir} ${component})
    endif()
  endif()
endforeach()
add_custom_target(package_docs ALL DEPENDS ${compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(BRENVIK_MAINTAINER "brenvik_capture developers <brenvik-capture@example.com>" CACHE STRING
  "The Debian packages' maintainer")
set(CPACK_PACKAGE_CONTACT "${BRENVIK_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(version ${PROJECT_VERSION})
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package_${component}})
endforeach()

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
# Its dependencies are computed; a package of ours that a command needs (the camera
# library, GStreamer's element) is not seen by dpkg-shlibdeps and is named here.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "")
if(serve_target)
  # The elements brenvik_serve's streams are made of, which it loads by name: conversion
  # and scaling, RTP, and x264 for H.264.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base (>= 1.18), gstreamer1.0-plugins-good (>= 1.18), gstreamer1.0-plugins-ugly (>= 1.18)")
endif()
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS ${package_simulator})
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "Brenvik thermal camera: capture, record, view, diagnose and serve
Commands for the Brenvik thermal infrared camera, which load the camera
maker's SDK library (Brenvik.dll) at run time:
 - brenvik_capture proves that the camera and its SDK work and saves its
   first frames;
 - brenvik_record records every frame to disk with its time;
 - brenvik_view shows the camera live in a window;
 - brenvik_preview turns captured and recorded frames into PNG pictures;
 - brenvik_doctor explains why the SDK does not load or the camera does not
   deliver;
 - brenvik_serve serves the camera over RTSP to players and programs on
   other machines.
Without a camera, install ${package_simulator} to try them.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Brenvik thermal camera library
brenvik_camera loads the Brenvik camera maker's SDK library at run time and
says why it does not load, configures the camera, hands its frames to the
program's own threads through a queue without ever holding up the SDK's
thread, and limits how long starting and stopping may take.
.
This package holds the shared library.")
# ldconfig runs through dpkg's trigger once per installation, not from a script.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/runtime/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb-triggers.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${package_runtime} (= ${version})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkgconf, cmake, ${package_simulator}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Brenvik thermal camera library - development files
brenvik_camera loads the Brenvik camera maker's SDK library at run time and
says why it does not load, configures the camera, hands its frames to the
program's own threads through a queue without ever holding up the SDK's
thread, and limits how long starting and stopping may take.
.
This package holds the C header, the CMake package (find_package
BrenvikCamera, target Brenvik::camera), the pkg-config file brenvik_camera
and an example program.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy, ${package_runtime} (>= ${version})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "${package_simulator}, python3-matplotlib")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Brenvik thermal camera frames and recordings as NumPy arrays
The Python package brenvik gives the Brenvik thermal camera's live frames,
and the recordings of brenvik_record, as NumPy arrays, through the
brenvik_camera library.")
# Its byte code is made on installation and removed with the package, as for Debian's own.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/python/postinst
  ${PROJECT_SOURCE_DIR}/packaging/python/prerm)

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION science)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "Brenvik thermal camera simulator
A stand-in for the Brenvik camera maker's SDK library: it delivers frames of a
small simulated thermal scene, so that the Brenvik commands, the camera library
and the Python package can be tried without a camera.
.
It lies in a folder of its own, off the system's library path, where the
commands and the camera library look last: any camera SDK found elsewhere
comes first. brenvik_capture never looks there.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
# Linked against the camera library, which no installed package provides while the
# packages are made: dpkg-shlibdeps finds it in the build, and the dependency is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "${package_runtime} (>= ${version})")
set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION "Brenvik thermal camera source for GStreamer
The GStreamer element brenviksrc gives the Brenvik thermal camera's frames to
any GStreamer pipeline, through the brenvik_camera library.")

include(CPack)
