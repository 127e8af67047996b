cmake_minimum_required(VERSION 3.20)
# cmake -DBUILD=<build dir> -DOUT=<scratch dir> -DSOURCE=<examples dir> -DSDK=<Brenvik.dll as the example sees it>
#       [-DTOOLCHAIN=<file> -DEMULATOR=<program> -DPACKAGE=<the library's folder under the prefix>]
#       -P check_example.cmake
# Installs the build into a scratch prefix, builds the camera library's example from that
# installed package as an integrator would, and runs it against the simulated camera.
file(REMOVE_RECURSE ${OUT})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT}/prefix)
set(configure -S ${SOURCE} -B ${OUT}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${OUT}/prefix/${PACKAGE})
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${OUT}/build)
if(TOOLCHAIN)
  # A Windows program finds the DLLs it imports beside itself.
  file(GLOB dlls ${OUT}/prefix/${PACKAGE}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${OUT}/build)
endif()
file(GLOB program ${OUT}/build/camera_example ${OUT}/build/camera_example.exe)
# Given the simulator's path; and on Linux without, when the library finds the simulator
# installed beside itself.
set(runs "${SDK}")
if(NOT TOOLCHAIN)
  list(APPEND runs "")
endif()
foreach(sdk IN LISTS runs)
  run(${CMAKE_COMMAND} -E env --unset=BRENVIK_SDK ${EMULATOR} ${program} ${sdk})
  foreach(expected "Start returned 1" "frame 49: 160 x 120 x 3" "temperature record at (80,60):" "handed out 50")
    string(FIND "${out}" "${expected}" at)
    if(at LESS 0)
      message(FATAL_ERROR "the example's output lacks \"${expected}\":\n${out}")
    endif()
  endforeach()
  message(STATUS "${out}")
endforeach()
