# GCC 12 reports -Wdangling-pointer in JUCE 7.0.5's ListenerList: an iterator
# on the stack links itself into the list for the length of a call and unlinks
# itself in its destructor, which the warning does not follow. It comes once
# for every listener list a module source instantiates, about seventy times
# in one build. Marking JUCE's folder as system headers does not hide it: the
# warning is reported through the module's own source file, which is compiled
# as a main file and never counts as a system header. So the JUCE module
# sources drop this one warning; the project's sources keep it with all their
# other warnings.

include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-Wdangling-pointer TOVEK_COMPILER_WARNS_DANGLING_POINTER)

# Applies to the JUCE module sources compiled by the targets of the calling
# folder.
function(tovek_quiet_juce_module_sources)
    if(NOT TOVEK_COMPILER_WARNS_DANGLING_POINTER)
        return()
    endif()
    get_target_property(modules_dir juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    # Every module compiles from the source files at the top of its folder.
    file(GLOB module_sources "${modules_dir}/*/*.cpp")
    set_property(SOURCE ${module_sources} APPEND PROPERTY COMPILE_OPTIONS -Wno-dangling-pointer)
endfunction()
