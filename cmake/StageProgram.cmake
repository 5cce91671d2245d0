# Lays out the program folder as it is installed (cmake -P, run by the
# VantrelProgram target): Vantrel.exe with its libraries and helper programs,
# the video plug-in's vendor SDK libraries under VideoDependsDLL\<platform>\,
# and the resource folders the shell and the plug-in read beside the program
# (Layout and MuiLang hold both modules' files, Config, Home).
#   -DBIN=<build>/bin -DOUT=<folder> -DSHELL_RES=<shell/res> -DPLUGIN_RES=<video/plugin/res>
cmake_minimum_required(VERSION 3.25)
foreach(v BIN OUT SHELL_RES PLUGIN_RES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "StageProgram: ${v} is not set")
  endif()
endforeach()

# Libraries of the build that only tests load.
set(test_only AbiProbe DepartmentTree MordaneTestModule StubBridge StubBridgeMissing VantrelRecorderModule)

function(stage_file from to)
  get_filename_component(dir "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  if(EXISTS "${to}")
    file(TIMESTAMP "${from}" a "%s" UTC)
    file(TIMESTAMP "${to}" b "%s" UTC)
    file(SIZE "${from}" sa)
    file(SIZE "${to}" sb)
    if(a STREQUAL b AND sa EQUAL sb)
      return()
    endif()
    file(REMOVE "${to}")
  endif()
  # Hard links where the file system has them: the libraries are large.
  file(CREATE_LINK "${from}" "${to}" COPY_ON_ERROR)
endfunction()

file(GLOB binaries RELATIVE "${BIN}" "${BIN}/*.dll")
list(APPEND binaries Vantrel.exe Wendrake.exe)
foreach(f IN LISTS binaries)
  get_filename_component(base "${f}" NAME_WE)
  if(NOT base IN_LIST test_only)
    stage_file("${BIN}/${f}" "${OUT}/${f}")
  endif()
endforeach()

# The public suffix list the browser reads beside its library.
if(EXISTS "${BIN}/public_suffix_list.dat")
  stage_file("${BIN}/public_suffix_list.dat" "${OUT}/public_suffix_list.dat")
endif()

# The vendor stand-ins only, not the settings or call logs tests leave there.
file(GLOB_RECURSE vendor RELATIVE "${BIN}" "${BIN}/VideoDependsDLL/*.dll")
foreach(f IN LISTS vendor)
  stage_file("${BIN}/${f}" "${OUT}/${f}")
endforeach()

foreach(res IN ITEMS "${SHELL_RES}" "${PLUGIN_RES}")
  foreach(sub Layout MuiLang Config Home)
    if(IS_DIRECTORY "${res}/${sub}")
      file(COPY "${res}/${sub}" DESTINATION "${OUT}")
    endif()
  endforeach()
endforeach()
