# add_plugin_module(NAME GENERATION <sdkVersion>|legacy MAGIC <word> SOURCES <files...>
#                   [OUTPUT_DIR <dir>])
#
# Builds one deliverable: the framework compiled for its generation and magic, the module's
# sources and the exported entry points (getModuleProperties and makeModule, or main alone for
# GENERATION legacy), as NAME.dll or NAME.so in OUTPUT_DIR (dist/ by default). The framework
# library and the export sources are framework/CMakeLists.txt's (add_framework_library,
# framework_export_sources).
set(FRAMEWORK_DIR ${CMAKE_CURRENT_LIST_DIR}/../framework)

function(add_plugin_module name)
  cmake_parse_arguments(ARG "" "GENERATION;MAGIC;OUTPUT_DIR" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${DIST_DIR})
  endif()
  add_framework_library(${name}_framework ${ARG_GENERATION} ${ARG_MAGIC})
  framework_export_sources(${ARG_GENERATION} exports)
  add_library(${name} SHARED ${ARG_SOURCES} ${exports})
  target_link_libraries(${name} PRIVATE ${name}_framework)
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
