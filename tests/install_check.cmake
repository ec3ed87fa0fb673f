# Installs the build into a scratch prefix, then builds a C program against it
# with the flags pkg-config reports for velmora.
set(prefix ${BUILD_DIR}/install_check_prefix)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pcdirs}")
get_filename_component(libdir "${pcdirs}" DIRECTORY)
execute_process(COMMAND pkg-config --define-prefix --cflags --libs velmora
  OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know velmora")
endif()
separate_arguments(flags)
execute_process(COMMAND ${C_COMPILER} -std=c11 ${SOURCE_DIR}/tests/c_interface_check.c ${flags}
  -Wl,-rpath,${libdir} -o ${prefix}/c_interface_check RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building against the installed library failed")
endif()
execute_process(COMMAND ${prefix}/c_interface_check RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the program built against the installed library failed")
endif()

# A static link needs nothing but what `pkg-config --static` reports: the C++
# runtime and every dependency of the archive. The shared library is taken
# away so that the linker cannot fall back on it.
file(GLOB shared_libraries ${libdir}/libvelmora.so*)
file(REMOVE ${shared_libraries})
execute_process(COMMAND pkg-config --define-prefix --static --cflags --libs velmora
  OUTPUT_VARIABLE static_flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --static does not know velmora")
endif()
separate_arguments(static_flags)
execute_process(COMMAND ${C_COMPILER} -std=c11 ${SOURCE_DIR}/tests/c_interface_check.c ${static_flags}
  -o ${prefix}/c_interface_check_static RESULT_VARIABLE rc ERROR_VARIABLE link_errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a static link with the flags of pkg-config --static failed:\n${link_errors}")
endif()
execute_process(COMMAND ${prefix}/c_interface_check_static RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the statically linked program failed")
endif()
