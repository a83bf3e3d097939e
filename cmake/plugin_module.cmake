# add_plugin_module(NAME GENERATION <sdkVersion>|legacy MAGIC <word> [CORE <dsp library>]
#                   SOURCES <files...> [OUTPUT_DIR <dir>])
#
# Builds one module library: the framework compiled for its generation and magic, the module's
# sources and the exported entry points (getModuleProperties and makeModule, or main alone for
# GENERATION legacy), as NAME.dll or NAME.so in OUTPUT_DIR. SOURCES are the module's host glue;
# CORE is the library of its signal processing, linked in.
#
# Without OUTPUT_DIR the library is a deliverable: it goes into dist/, is listed in the global
# property PLUGIN_DELIVERABLES (which the tests read to check every deliverable), and, outside
# Debug builds, is stripped of its symbols and debug information, which are kept beside it in
# dist/<flavour>/debug/NAME.dll.debug (or .so.debug) for crash reports. The target keeps its
# generation, magic, sources and entry points as the properties PLUGIN_GENERATION, PLUGIN_MAGIC,
# PLUGIN_SOURCES and PLUGIN_ENTRY_POINTS, so that a test build of it can be made
# (add_plugin_module_test_build).
#
# The framework library and the export sources are framework/CMakeLists.txt's
# (add_framework_library, framework_export_sources).
set(FRAMEWORK_DIR ${CMAKE_CURRENT_LIST_DIR}/../framework)

function(add_plugin_module name)
  cmake_parse_arguments(ARG "" "GENERATION;MAGIC;OUTPUT_DIR;CORE" "SOURCES" ${ARGN})
  set(deliverable OFF)
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${DIST_DIR})
    set(deliverable ON)
  endif()
  add_framework_library(${name}_framework ${ARG_GENERATION} ${ARG_MAGIC})
  framework_export_sources(${ARG_GENERATION} exports entry_points)
  add_library(${name} SHARED ${ARG_SOURCES} ${exports})
  target_link_libraries(${name} PRIVATE ${name}_framework ${ARG_CORE})
  # Helpers shared by the modules' sound code (modules/common/) are included as "common/...".
  target_include_directories(${name} PRIVATE ${FRAMEWORK_DIR}/../modules)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT WIN32)
    # Everything the module needs is resolved inside it.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set_target_properties(${name} PROPERTIES PLUGIN_GENERATION ${ARG_GENERATION} PLUGIN_MAGIC ${ARG_MAGIC}
    PLUGIN_SOURCES "${ARG_SOURCES}" PLUGIN_ENTRY_POINTS "${entry_points}")
  if(deliverable)
    set_property(GLOBAL APPEND PROPERTY PLUGIN_DELIVERABLES ${name})
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
      strip_into_debug_file(${name} ${ARG_OUTPUT_DIR}/debug)
    endif()
  endif()
endfunction()

# Moves the library's debug information and symbols into DEBUG_DIR/<file name>.debug and links
# the stripped library to it by name (.gnu_debuglink), so that a debugger or a crash report
# finds them while the file a patcher copies carries none. Stripping leaves the code and data
# sections, the exports and the imports as they are.
function(strip_into_debug_file name debug_dir)
  set(library $<TARGET_FILE:${name}>)
  set(debug_file ${debug_dir}/$<TARGET_FILE_NAME:${name}>.debug)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debug_dir}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${library} ${debug_file}
    COMMAND ${CMAKE_STRIP} --strip-all ${library}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug_file} ${library}
    VERBATIM)
endfunction()

# add_plugin_module_test_build(NAME OF <deliverable> OUTPUT_DIR <dir> [DEFINITIONS <defs...>])
#
# A second build of a deliverable for the test tree only: its sources, generation and magic,
# compiled with the extra definitions (which switch on what only tests may reach), into
# OUTPUT_DIR. It is not a deliverable and is not stripped.
function(add_plugin_module_test_build name)
  cmake_parse_arguments(ARG "" "OF;OUTPUT_DIR" "DEFINITIONS" ${ARGN})
  if(NOT TARGET ${ARG_OF})
    message(WARNING "${name} is not built: ${ARG_OF} is not part of this build")
    return()
  endif()
  foreach(property GENERATION MAGIC SOURCES)
    get_target_property(${property} ${ARG_OF} PLUGIN_${property})
  endforeach()
  add_plugin_module(${name} GENERATION ${GENERATION} MAGIC ${MAGIC} SOURCES ${SOURCES} OUTPUT_DIR ${ARG_OUTPUT_DIR})
  get_target_property(includes ${ARG_OF} INCLUDE_DIRECTORIES)
  target_include_directories(${name} PRIVATE ${includes})
  get_target_property(libraries ${ARG_OF} LINK_LIBRARIES)
  list(REMOVE_ITEM libraries ${ARG_OF}_framework)
  if(libraries)
    target_link_libraries(${name} PRIVATE ${libraries})
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
endfunction()
