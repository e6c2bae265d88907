# Each layer of src/ is a folder, and a library of that layer exports an include
# root of its own: a folder in the build tree that holds just that layer's folder
# (a link to it). So an include keeps showing its layer ("transport/Stream.h"),
# and it compiles only in a target that links the layer.
set(ZDV_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

#   layer_include_root(TARGET LAYER)
# Makes TARGET a library of LAYER: it and the targets linking it include LAYER's headers.
function(layer_include_root target layer)
  set(root ${ZDV_INCLUDE_ROOTS}/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  set_target_properties(${target} PROPERTIES ZDV_LAYER ${layer})
endfunction()

# The layers TARGET links, its own included, as its include roots reach them: through
# the libraries it links and the ones they pass on to their users.
function(linked_layers target out)
  set(layers "")
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending library)
    if(NOT TARGET ${library} OR library IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${library})
    get_target_property(layer ${library} ZDV_LAYER)
    if(layer)
      list(APPEND layers ${layer})
    endif()
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(imported)
      continue()
    endif()
    if(library STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${library} LINK_LIBRARIES)
    else()
      get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES layers)
  set(${out} ${layers} PARENT_SCOPE)
endfunction()

# Writes FILE: for each target built from sources in DIRECTORY and below, a line
# "target layer layer ...", the layers it links; tests/style/layer_includes.py holds
# the headers each object of that target included against it. A target that takes
# src/ itself as an include directory is an error.
function(write_linked_layers file directory)
  set(lines "")
  set(directories ${directory})
  while(directories)
    list(POP_FRONT directories current)
    get_directory_property(children DIRECTORY ${current} SUBDIRECTORIES)
    list(APPEND directories ${children})
    get_directory_property(targets DIRECTORY ${current} BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(includes ${target} INCLUDE_DIRECTORIES)
        if("${PROJECT_SOURCE_DIR}/src" IN_LIST includes)
          message(SEND_ERROR "${target} includes from src/ itself, which holds every layer: "
                             "link the library of each layer it uses instead")
        endif()
        linked_layers(${target} layers)
        list(JOIN layers " " layers)
        string(APPEND lines "${target} ${layers}\n")
      endif()
    endforeach()
  endwhile()
  file(WRITE ${file} "${lines}")
endfunction()
