cmake_minimum_required(VERSION 3.20)
# cmake -DPYTHON=<Debian's python3> -DSOURCE=<the python folder> -DOUT=<scratch dir> -DLIBRARY=<the camera
#       library> -DSDK=<the simulated SDK> -P check_pip_install.cmake
# The Python package installed as the README says for a virtual environment: pip with
# --no-build-isolation against Debian's setuptools, offline, NumPy from the system. Then
# imported from the environment, away from the source tree, it takes frames.
file(REMOVE_RECURSE ${OUT})
# A copy: building writes into the project's folder, which tests running beside must not see.
file(COPY ${SOURCE}/brenvik ${SOURCE}/pyproject.toml DESTINATION ${OUT}/src PATTERN __pycache__ EXCLUDE)
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PIP_INDEX_URL ${ARGN}
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()
run(${PYTHON} -m venv --system-site-packages ${OUT}/venv)
run(${OUT}/venv/bin/python -m pip install --no-build-isolation --no-index --disable-pip-version-check -q ${OUT}/src)
run(BRENVIK_CAMERA_LIBRARY=${LIBRARY} BRENVIK_SDK=${SDK} PYTHONDONTWRITEBYTECODE=1 ${OUT}/venv/bin/python -c
  "import brenvik, sys
assert brenvik.__file__.startswith(sys.prefix), brenvik.__file__
with brenvik.Camera() as cam:
    assert [f.number for f in cam.frames(count=5)] == list(range(5))
print('5 frames through', brenvik.__file__)")
