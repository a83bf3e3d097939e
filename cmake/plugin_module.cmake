# add_plugin_module(NAME GENERATION <sdkVersion>|legacy MAGIC <word> [CORE <dsp library>]
#                   SOURCES <files...> [OUTPUT_DIR <dir>])
#
# Builds one deliverable: the framework compiled for its generation and magic, the module's
# sources and the exported entry points (getModuleProperties and makeModule, or main alone for
# GENERATION legacy), as NAME.dll or NAME.so in OUTPUT_DIR (dist/ by default).
# SOURCES are the module's host glue; CORE is the library of its signal processing, linked in.
set(FRAMEWORK_DIR ${CMAKE_CURRENT_LIST_DIR}/../framework)

function(add_framework_library target generation magic)
  if(generation STREQUAL "legacy")
    add_library(${target} STATIC
      ${FRAMEWORK_DIR}/src/legacy_module_base.cpp
      ${FRAMEWORK_DIR}/src/legacy_dispatcher.cpp
      ${FRAMEWORK_DIR}/src/legacy_events.cpp
      ${FRAMEWORK_DIR}/src/pins.cpp)
    target_compile_definitions(${target} PUBLIC MODULE_LEGACY=1 MODULE_MAGIC=${magic}u)
  else()
    add_library(${target} STATIC
      ${FRAMEWORK_DIR}/src/module_base.cpp
      ${FRAMEWORK_DIR}/src/dispatcher.cpp
      ${FRAMEWORK_DIR}/src/pins.cpp)
    target_compile_definitions(${target} PUBLIC MODULE_GENERATION=${generation} MODULE_MAGIC=${magic}u)
  endif()
  if(WIN32)
    # Allocation straight from the C runtime, without the C++ runtime's exception machinery.
    target_sources(${target} PRIVATE ${FRAMEWORK_DIR}/src/allocation.cpp ${FRAMEWORK_DIR}/src/array_allocation.cpp)
  endif()
  target_include_directories(${target} PUBLIC ${FRAMEWORK_DIR}/include)
  target_compile_options(${target} PUBLIC -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(add_plugin_module name)
  cmake_parse_arguments(ARG "" "GENERATION;MAGIC;OUTPUT_DIR;CORE" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${DIST_DIR})
  endif()
  add_framework_library(${name}_framework ${ARG_GENERATION} ${ARG_MAGIC})
  if(ARG_GENERATION STREQUAL "legacy")
    set(exports ${FRAMEWORK_DIR}/src/legacy_exports.cpp)
    if(WIN32)
      # The DLL exports the entry point under the name main, and nothing else.
      list(APPEND exports ${FRAMEWORK_DIR}/src/legacy_exports.def)
    endif()
  else()
    set(exports ${FRAMEWORK_DIR}/src/exports.cpp)
  endif()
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
endfunction()
