# cmake -DSOURCE_DIR=DIR -P CheckIncludes.cmake: fails when a file of a layer includes a folder
# that the layer may not use, or a Qt header outside the layers that link Qt. This table is the
# layering, from the bottom; the libraries of CMakeLists.txt and cmake/Desktop.cmake link the same
# way. A folder may always include itself. One row per folder that holds code of the programs.
cmake_minimum_required(VERSION 3.25)

set(layers core files render analysis specimen generate research distributed batch python platform res run app)
set(below_core "")
set(below_files "")
set(below_render core)
set(below_analysis core)
set(below_specimen core render)
set(below_generate core analysis specimen)
set(below_research core files render analysis specimen generate)
set(below_distributed core files render analysis specimen generate research)
set(below_batch core files render analysis specimen generate research distributed)
set(below_python core files render analysis specimen generate research batch)
set(below_platform core render)
set(below_res core render platform)
set(below_run core files render specimen platform res)
set(below_app core files render specimen platform res run)
set(qt_layers platform run app)
# Outside the layering: they sit on top of everything and may include any layer.
set(on_top tests bench fuzz examples scripts docs cmake build)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -P CheckIncludes.cmake")
endif()

set(faults "")
set(code_globs *.h *.hpp *.cpp *.cc)

# A folder that holds code and has no row would escape the check.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${entry} OR entry MATCHES "^\\." OR entry IN_LIST layers
       OR entry IN_LIST on_top OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
        continue()
    endif()
    list(TRANSFORM code_globs PREPEND ${SOURCE_DIR}/${entry}/ OUTPUT_VARIABLE globs)
    file(GLOB_RECURSE code ${globs})
    if(code)
        string(APPEND faults "${entry}/ holds code but has no row in the layering table\n")
    endif()
endforeach()

foreach(layer IN LISTS layers)
    set(allowed ${layer} ${below_${layer}})
    list(TRANSFORM code_globs PREPEND ${SOURCE_DIR}/${layer}/ OUTPUT_VARIABLE globs)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${globs})
    foreach(file IN LISTS files)
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z0-9_.-]+)/")
                set(folder ${CMAKE_MATCH_1})
                if(NOT folder IN_LIST allowed AND (folder IN_LIST layers OR folder IN_LIST on_top))
                    string(JOIN ", " may ${allowed})
                    string(APPEND faults "${file}: ${line} (${layer} may include only ${may})\n")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*<Q[A-Za-z]*[/>]" AND
                   NOT layer IN_LIST qt_layers)
                string(JOIN ", " qt ${qt_layers})
                string(APPEND faults "${file}: ${line} (only ${qt} include Qt)\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    # Plain lines, one per fault, unwrapped.
    message(NOTICE "${faults}")
    message(FATAL_ERROR "includes against the layering")
endif()
