cmake_minimum_required(VERSION 3.20)
# cmake -DBUILD=<build dir> -DOUT=<scratch dir> [-DPYTHON=<python3 with NumPy>] [-DGST_LAUNCH=<gst-launch-1.0>]
#       -P check_installed.cmake
# The commands, the camera library and the Python package as `cmake --install --prefix`
# leaves them, with no SDK but the simulated one installed beside them: the recorder and
# the doctor find it and say so, the Python package imported through the one PYTHONPATH
# line finds the library beside it and the simulator from there, GStreamer's element
# found through GST_PLUGIN_PATH finds the camera library of its prefix, and the capture tool,
# which never loads it by itself, names the line that makes it do so. Nothing in the
# environment names a library.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/work)
set(clean ${CMAKE_COMMAND} -E env --unset=BRENVIK_SDK --unset=BRENVIK_CAMERA_LIBRARY --unset=LD_LIBRARY_PATH
  --unset=PYTHONPATH --unset=BRENVIK_SIM_FPS)
# run(<expected exit code> <part of its output> command...)
function(run code part)
  execute_process(COMMAND ${clean} ${ARGN} WORKING_DIRECTORY ${OUT}/work RESULT_VARIABLE result
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${part}" at)
  if(NOT result EQUAL code OR at LESS 0)
    message(FATAL_ERROR "${ARGN}: exit code ${result}, not ${code}, or no \"${part}\" in:\n${out}")
  endif()
  message(STATUS "${ARGN}: ${out}")
endfunction()

# says_first(<the start of standard error> command...): exit code 0, and standard error
# starts with that text.
function(says_first part)
  execute_process(COMMAND ${clean} ${ARGN} WORKING_DIRECTORY ${OUT}/work RESULT_VARIABLE result
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${part}" at)
  if(NOT result EQUAL 0 OR NOT at EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit code ${result}, not 0, or standard error does not start with \"${part}\":\n${err}")
  endif()
  message(STATUS "${ARGN}: ${err}")
endfunction()

set(prefix ${OUT}/prefix)
run(0 "" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
file(GLOB_RECURSE simulator ${prefix}/*/brenvik-simulator/Brenvik.dll)
if(NOT simulator)
  message(FATAL_ERROR "no simulated SDK installed under ${prefix}")
endif()
# The commands that take frames say in their first line that they take them from the simulator.
set(notice "no camera SDK found, so this is the simulated camera, ${simulator} of brenvik-simulator")
says_first("brenvik_record: ${notice}" ${prefix}/bin/brenvik_record --frames 3 rec)
if(EXISTS ${prefix}/bin/brenvik_view)
  says_first("brenvik_view: ${notice}" ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen
    ${prefix}/bin/brenvik_view --seconds 1)
endif()
run(0 "the commands load the simulated camera ${simulator}" ${prefix}/bin/brenvik_doctor --static)
get_filename_component(simulator_dir ${simulator} DIRECTORY)
run(1 "to capture from the simulated camera, run: LD_LIBRARY_PATH=${simulator_dir} brenvik_capture"
  ${prefix}/bin/brenvik_capture)
if(PYTHON)
  run(0 "5 frames from ${simulator}" ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/lib/python3/dist-packages ${PYTHON} -c
    "import brenvik, os
assert brenvik.__file__.startswith(os.environ['PYTHONPATH']), brenvik.__file__
with brenvik.Camera() as cam:
    print(len(list(cam.frames(count=5))), 'frames from', cam.sdk_path)")
endif()
if(GST_LAUNCH)
  file(GLOB_RECURSE plugin ${prefix}/*/libgstbrenvik.so)
  get_filename_component(plugin_dir "${plugin}" DIRECTORY)
  run(0 "" ${CMAKE_COMMAND} -E env GST_PLUGIN_PATH=${plugin_dir} GST_REGISTRY=${OUT}/gst-registry.bin
    ${GST_LAUNCH} -q brenviksrc num-buffers=3 ! fakesink)
endif()
