# dorvantic_add_model(<name> <folder>): one model executable from the
# sources (*.cpp) of one folder, compiled against dorvantic::framework and
# linked with the framework's entry point. The folder may be given relative
# to the calling CMakeLists.txt. Defines the targets <name> (the program)
# and <name>_model (the model's objects, for the model's own tests).
# Used by the source tree and, through find_package(dorvantic), by any
# project outside it; the entry point's path comes from the global property
# DORVANTIC_MAIN_SOURCE, which the tree or the package sets.
function(dorvantic_add_model name dir)
  get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB model_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT model_sources)
    message(FATAL_ERROR "dorvantic_add_model(${name}): no .cpp files in ${dir}")
  endif()
  get_property(main_source GLOBAL PROPERTY DORVANTIC_MAIN_SOURCE)
  if(NOT main_source)
    message(FATAL_ERROR "dorvantic_add_model: the framework is not loaded "
                        "(find_package(dorvantic) or add_subdirectory first)")
  endif()
  add_library(${name}_model OBJECT ${model_sources})
  target_include_directories(${name}_model PUBLIC "${dir}")
  target_link_libraries(${name}_model PUBLIC dorvantic::framework)
  add_executable(${name} "${main_source}")
  target_link_libraries(${name} PRIVATE ${name}_model)
endfunction()
