# The video file's tests read the files back with FFmpeg's libraries.
target_link_libraries(outputs_video_file_test PRIVATE video_file PkgConfig::FFMPEG)
# The window's tests drive SDL themselves (events, the window's own pixels).
target_link_libraries(outputs_frame_sinks_test PRIVATE PkgConfig::SDL2)

# The whole show's copy (at the smallest size) is made once, by the test that checks that run, into a
# folder of the build's; the tests that read it need that one first, and the folder goes
# once they are done.
set(archive_copy ${CMAKE_BINARY_DIR}/tests/archive-copy)
target_compile_definitions(outputs_video_file_test PRIVATE INTRO_ARCHIVE_COPY_DIR="${archive_copy}")
add_test(NAME VideoFile.TheArchiveCopyIsRemoved COMMAND ${CMAKE_COMMAND} -E rm -rf ${archive_copy})
set_tests_properties(VideoFile.TheArchiveCopyIsRemoved PROPERTIES FIXTURES_CLEANUP archive_copy)
# The discovered tests exist only once ctest has read the list of them: their fixture is
# set by a script it reads after that list.
set(archive_copy_fixture ${CMAKE_CURRENT_BINARY_DIR}/archive_copy_fixture.cmake)
file(GENERATE OUTPUT ${archive_copy_fixture} CONTENT [=[
if(EXISTS "$<TARGET_FILE:outputs_video_file_test>")
  set_tests_properties(VideoFile.TheArchiveCopyIsMadeInOneRunWithTheOtherOutputs
                       PROPERTIES FIXTURES_SETUP archive_copy)
  set_tests_properties(VideoFile.TheArchiveCopyHoldsTheShowsFramesInOrderAndEverySample
                       VideoFile.ACaptureHoldsTheChaptersOfTheScenesInIt
                       PROPERTIES FIXTURES_REQUIRED archive_copy)
endif()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${archive_copy_fixture})
