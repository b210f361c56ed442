# The suite's longest tests of a test program, with about the seconds each takes in
# `ctest -j$(nproc)`, so that ctest starts them first in a fresh build folder too: it orders
# the tests by the times it measured in the runs before, and without any it would take them
# in the order they were added. Once it has run the suite, its own times count. (The page's
# tests and the fuzz runs, added as commands, are given theirs where they are added.) A name
# that is not built here is passed over.
foreach(entry
    "VideoFile.TheArchiveCopyIsMadeInOneRunWithTheOtherOutputs 6.3"
    "VideoFile.AnOutputOnStandardOutputHoldsWhatTheFileDoes 4.0"
    "Install.DebianPackageHoldsWhatTheInstallPutsAndPlaysTheShow 4.0"
    "FromRun.WithTheWindowTheShowPlaysFromThePointToItsEnding 4.0"
    "VideoFile/SharedCopies.HaveTheShowsTimingAndPicture/mp4_1440x1080 3.6"
    "ConcurrentRuns.RunsInOneFolderTakeTurnsAndEachPlaysItsShow 3.0"
    "RangeRun/RangeEnd.EveryOutputEndsAtThePointAsALongerRunHasIt/FromATimeToAPosition 2.6"
    "LostProcesses.AStoppedCheckpointIsPassedOverOnceItsRequestsPileUp 2.4"
    "ConcurrentRuns.ARunWaitsForTheFolderAndTouchesNothingMeanwhile 2.2"
    "VideoFile/SharedCopies.HaveTheShowsTimingAndPicture/webm_800x480 2.2"
    "VideoFile.AtALowerRateEachFrameIsTheOneOnDisplayThen 2.0"
    "Watching.PauseStopsTheMusicAtOnceAndResumesFromTheSameSample 1.8"
    "Signals/AStoppedShowProcess.HoldsUpNoEnding/TheStream 1.8"
    "Signals/AStoppedShowProcess.HoldsUpNoEnding/ACheckpoint 1.8"
    "Signals/AStoppedShowProcess.HoldsUpNoEnding/TheScout 1.8"
    "VideoFile.OnATerminalAProgressLineIsRewrittenInPlace 1.8"
    "LostProcesses.TheShowGoesOnFromWhatIsLeft 1.8"
    "RangeRun.TheWindowEndsAtThePointToo 1.7"
    "Ending.SignalsEndTheShowInOrder 1.6"
    "VideoFile.ACaptureFromAPointStartsTheFileThere 1.5")
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
